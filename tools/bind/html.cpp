// Filling the web viewer's page.
#include "bind/html.h"

#include <zlib.h>

#include <vector>

#include "text/base64.h"

namespace lectern::bind {

namespace {

constexpr std::size_t kMostTagPart = 8;

// The second search starts one byte after the first hit, so even a copy overlapping it would
// count.
bool OnlyOnce(std::string_view page, std::string_view what) {
  const std::size_t at = page.find(what);
  return at != std::string_view::npos && page.find(what, at + 1) == std::string_view::npos;
}

// compressBound gives the largest size the result can have, so compress2 does not run out of room;
// it then sets size to the real length, to which the vector is cut.
std::optional<std::vector<std::uint8_t>> Deflate(std::span<const std::uint8_t> bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Takes one part per turn: "es-419" passes as "es" and "419", while "419" fails because the first
// part takes letters only, and "en-" fails on the empty part after its hyphen.
bool IsLanguageTag(std::string_view text) {
  bool first = true;
  while (true) {
    const std::size_t hyphen = text.find('-');
    const std::string_view part = text.substr(0, hyphen);
    if (part.empty() || part.size() > kMostTagPart) return false;
    for (const char c : part)
      if (!IsAsciiLetter(c) && (first || !IsAsciiDigit(c))) return false;
    if (hyphen == std::string_view::npos) return true;
    text.remove_prefix(hyphen + 1);
    first = false;
  }
}

std::optional<std::string> FillWebPage(std::string_view page, std::span<const std::uint8_t> book,
                                       std::span<const std::uint8_t> help, std::string_view lang) {
  if (!OnlyOnce(page, kBookPlaceholder) || !OnlyOnce(page, kHelpPlaceholder) || !OnlyOnce(page, kLangPlaceholder) ||
      !IsLanguageTag(lang))
    return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> deflated = Deflate(book);
  if (!deflated) return std::nullopt;
  // Base64 holds no character that could end the script element it sits in, and a
  // language tag none that could end the attribute.
  std::string out(page);
  // Each search runs over the page as filled so far. Neither base64 nor a language tag holds an
  // "@", so inserted text cannot be mistaken for a later placeholder.
  for (const auto& [placeholder, text] :
       {std::pair{kBookPlaceholder, Base64(*deflated)}, std::pair{kHelpPlaceholder, Base64(help)},
        std::pair{kLangPlaceholder, std::string(lang)}}) {
    out.replace(out.find(placeholder), placeholder.size(), text);
  }
  return out;
}

}  // namespace lectern::bind
