// UTF-8 in and out: source documents, screen snapshots and terminal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lectern {

// Decodes one code point at pos and moves pos past it. Returns false (pos moved by one)
// for a byte sequence that is not UTF-8: a stray continuation byte, a truncated or
// overlong sequence, a surrogate, or a value above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& cp);

// Bytes of the character that this lead byte starts: 2, 3 or 4, or 1 for a byte that
// cannot lead a character of more than one byte (ASCII, a continuation byte, C0, C1 and
// F5..FF, which only ever begin overlong or out-of-range sequences).
constexpr std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

void AppendUtf8(std::string& out, char32_t cp);

}  // namespace lectern
