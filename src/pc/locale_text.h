// Text of the PC (code page 437) in the encoding of the locale the viewer runs in: what
// the system's file names, arguments and terminal take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lectern {

// Each code as its glyph (codes 1..31 and 127 as the PC's pictures), encoded for the
// locale (LC_CTYPE). nullopt when the locale cannot hold one of the characters, or the
// text holds code 0, which no name or argument can carry.
std::optional<std::string> LocaleText(std::string_view cp437Text);

}  // namespace lectern
