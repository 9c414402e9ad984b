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

void AppendUtf8(std::string& out, char32_t cp);

}  // namespace lectern
