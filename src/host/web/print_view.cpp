// The print view's pages from an HP stream.
#include "host/web/print_view.h"

#include <algorithm>
#include <cstdint>

#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern {

namespace {

// ESC begins every PCL and ESC/P command; a printer's byte, not the reader's key.
constexpr char kCommandStart = 27;
constexpr char kFormFeed = 12, kCr = 13, kLf = 10, kTab = 9;

// The length of the escape sequence at stream[at] (which is ESC). PCL has two forms:
// ESC and one character from '0' to '~' (ESC E, a reset), and the parameterised
// ESC, a character from '!' to '/', a group character, then values and parameter
// characters ('`' to '~') until a terminator from '@' to '^' (ESC ( s 5 B, ESC & d @).
std::size_t EscapeLength(std::string_view stream, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= stream.size()) return stream.size() - at;
  const char c = stream[i];
  if (c < '!' || c > '/') return 2;
  i += 2;  // the parameterised character and the group character
  while (i < stream.size()) {
    const char p = stream[i++];
    if (p >= '@' && p <= '^') break;
  }
  return std::min(i, stream.size()) - at;
}

}  // namespace

bool IsEpsonStream(std::string_view stream) {
  return stream.size() >= 2 && stream[0] == kCommandStart && stream[1] == 'C';
}

std::vector<std::string> PrintViewPages(std::string_view stream) {
  std::vector<std::string> pages(1);
  for (std::size_t i = 0; i < stream.size();) {
    const char c = stream[i];
    if (c == kCommandStart) {
      i += EscapeLength(stream, i);
      continue;
    }
    ++i;
    if (c == kFormFeed) {
      pages.emplace_back();
    } else if (c == kLf || c == kTab) {
      pages.back() += c;
    } else if (c == kCr) {
      // The line end is the CR LF pair; a lone CR ends the line as well.
      if (i >= stream.size() || stream[i] != kLf) pages.back() += '\n';
    } else if (static_cast<std::uint8_t>(c) >= 32) {
      AppendUtf8(pages.back(), cp437::ToUnicode(static_cast<std::uint8_t>(c)));
    }
  }
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace lectern
