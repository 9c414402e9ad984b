// Typographic characters that code page 437 lacks, with the look-alikes written for them:
// the dashes, curly quotes, ellipsis and special blanks that most UTF-8 documents use.
#pragma once

#include <optional>
#include <string_view>

namespace lectern::bind {

// The code page 437 text written for cp (ASCII, one to four characters; empty for an
// invisible character such as a zero-width space), or nullopt when cp has no look-alike.
std::optional<std::string_view> LookAlike(char32_t cp);

}  // namespace lectern::bind
