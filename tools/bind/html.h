// The web edition of a bound manuscript: the web viewer's page with the image, the help
// file and the book's language put in place of its three placeholders. The image rides
// deflated (zlib format) and in base64, as the module does, for the page to inflate in
// the browser: an image is mostly empty room, which base64 alone would carry in full.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lectern::bind {

// Where the page holds the manuscript (image and trailer), HELP.DOC and its language.
constexpr std::string_view kBookPlaceholder = "@LECTERN-BOOK@";
constexpr std::string_view kHelpPlaceholder = "@LECTERN-HELP@";
constexpr std::string_view kLangPlaceholder = "@LECTERN-LANG@";

// The page's language when none is given.
constexpr std::string_view kDefaultLang = "en";

// Whether text is a language tag as a page's lang attribute takes it ("en", "pt-BR",
// "sr-Latn"): letters, then parts of letters and digits after hyphens, each part 1 to 8
// long. Nothing else can reach the page's markup.
bool IsLanguageTag(std::string_view text);

// The page with the book, the help and the language in place; nullopt when page does not
// hold each placeholder exactly once (it is not the web viewer, or it is one already
// filled in), or when lang is no language tag.
std::optional<std::string> FillWebPage(std::string_view page, std::span<const std::uint8_t> book,
                                       std::span<const std::uint8_t> help, std::string_view lang = kDefaultLang);

}  // namespace lectern::bind
