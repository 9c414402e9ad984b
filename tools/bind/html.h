// The web edition of a bound manuscript: the web viewer's page with the image and the
// help file put in place of its two placeholders, as base64.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lectern::bind {

// Where the page holds the manuscript (image and trailer) and HELP.DOC.
constexpr std::string_view kBookPlaceholder = "@LECTERN-BOOK@";
constexpr std::string_view kHelpPlaceholder = "@LECTERN-HELP@";

// The page with the book and the help in place; nullopt when page does not hold each
// placeholder exactly once (it is not the web viewer, or it is one already filled in).
std::optional<std::string> FillWebPage(std::string_view page, std::span<const std::uint8_t> book,
                                       std::span<const std::uint8_t> help);

}  // namespace lectern::bind
