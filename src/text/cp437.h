// Code page 437, the PC's character set: every code's glyph as a Unicode code point,
// and the way back for text that arrives as Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace lectern::cp437 {

// Glyph of each code. Code 0 shows as a blank; codes 1..31 and 127 are the PC's
// graphic glyphs (smileys, arrows, the house), not control characters.
extern const std::array<char32_t, 256> kGlyphs;

inline char32_t ToUnicode(std::uint8_t code) { return kGlyphs[code]; }

// The code whose glyph is cp. Plain ASCII maps to itself (control characters included);
// the glyphs of codes 1..31 and 127 map to those codes; a few look-alikes that text
// often carries instead (Greek beta for sharp s, Greek mu for micro, U+2211 for sigma...) map to
// the same code. nullopt when code page 437 has no such character.
std::optional<std::uint8_t> FromUnicode(char32_t cp);

}  // namespace lectern::cp437
