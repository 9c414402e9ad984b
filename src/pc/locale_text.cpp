// Code page 437 to the locale's multibyte encoding, through the glyphs' Unicode.
#include "pc/locale_text.h"

#include <climits>
#include <cwchar>

#include "text/cp437.h"

namespace lectern {

std::optional<std::string> LocaleText(std::string_view cp437Text) {
  std::string out;
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (const char c : cp437Text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == 0) return std::nullopt;
    const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp437::ToUnicode(code)), &state);
    if (n == static_cast<std::size_t>(-1)) return std::nullopt;
    out.append(bytes, n);
  }
  // A stateful encoding goes back to its initial shift state at the end.
  const std::size_t n = std::wcrtomb(bytes, L'\0', &state);
  if (n != static_cast<std::size_t>(-1) && n > 1) out.append(bytes, n - 1);
  return out;
}

}  // namespace lectern
