// The PC's sixteen text colours against the ANSI terminal colours. The two orders differ
// only in which of red and blue (and of brown and cyan) comes first, so one table turns
// either into the other.
#pragma once

#include <cstdint>

namespace lectern::pc_colours {

// PC order (black, blue, green, cyan, red, magenta, brown, light grey) to ANSI order
// (black, red, green, yellow, blue, magenta, cyan, white), and back: the map is its own
// inverse.
inline constexpr std::uint8_t kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI colour 0..15 (8..15 the bright ones) of PC colour 0..15, or the other way round.
constexpr int SwapOrder(int colour) { return kAnsiOfPc[colour & 7] + (colour & 8); }

}  // namespace lectern::pc_colours
