// Canonical composition (NFC) of the accented letters that text in decomposed form
// carries: "e" followed by U+0301 is the "é" that code page 437 has. Only the letters of
// Latin-1 and Latin Extended-A and the ones code page 437 has are composed; any other
// combining mark stays, and the mapping reports it as it reports any character without
// a code page 437 form.
#pragma once

#include <cstddef>
#include <string_view>

namespace lectern::bind {

// Decodes one character at pos, as DecodeUtf8 does, and composes it with the combining
// marks that follow it where the composition exists; a compatibility singleton (the
// Angstrom and Ohm signs, the Greek ano teleia) becomes its canonical character. pos
// moves past everything used; codePoints says how many code points that was (a
// message's column counts each). False for invalid UTF-8, as DecodeUtf8.
bool DecodeComposed(std::string_view text, std::size_t& pos, char32_t& cp, int& codePoints);

// A combining diacritical mark (U+0300..U+036F), which takes no column of its own.
constexpr bool IsCombiningMark(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

}  // namespace lectern::bind
