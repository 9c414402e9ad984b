// Filling the web viewer's page.
#include "bind/html.h"

namespace lectern::bind {

std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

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
