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

// One cell on a terminal of eight colours: ANSI foreground and background 0..7, and
// bold for a bright foreground.
struct EightColours {
  int foreground = 0;
  int background = 0;
  bool bold = false;
  friend bool operator==(const EightColours&, const EightColours&) = default;
};

// How a terminal of eight colours shows PC foreground and background 0..15: both as
// their dark colour, a bright foreground bold. Where that would give the two one colour
// although the PC's differ (yellow on brown, black on dark grey), the bright one of the
// two becomes the colour nearest to it, as the eye sees colours, among those that differ
// from the other: text never sinks into its background.
EightColours OnEightColours(int foreground, int background);

}  // namespace lectern::pc_colours
