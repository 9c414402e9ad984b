// Filling the web viewer's page.
#include "bind/html.h"

#include "text/base64.h"

namespace lectern::bind {

namespace {

bool OnlyOnce(std::string_view page, std::string_view what) {
  const std::size_t at = page.find(what);
  return at != std::string_view::npos && page.find(what, at + 1) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> FillWebPage(std::string_view page, std::span<const std::uint8_t> book,
                                       std::span<const std::uint8_t> help) {
  if (!OnlyOnce(page, kBookPlaceholder) || !OnlyOnce(page, kHelpPlaceholder)) return std::nullopt;
  // Base64 holds no character that could end the script element it sits in.
  std::string out(page);
  const std::string bookText = Base64(book);
  out.replace(out.find(kBookPlaceholder), kBookPlaceholder.size(), bookText);
  const std::string helpText = Base64(help);
  out.replace(out.find(kHelpPlaceholder), kHelpPlaceholder.size(), helpText);
  return out;
}

}  // namespace lectern::bind
