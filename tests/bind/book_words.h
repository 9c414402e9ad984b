// The words of a book and of another rendering of the same Markdown, for comparing them:
// runs of letters and digits in code page 437, without what the book adds of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bind/lookalikes.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern::bind::testing {

// Text as the book has it: code page 437 with the same look-alikes, '?' for the rest.
inline std::string Cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp;
    if (!DecodeUtf8(utf8, pos, cp)) {
      out += '?';
    } else if (std::optional<std::string_view> like = LookAlike(cp)) {
      out += *like;
    } else if (std::optional<std::uint8_t> code = cp437::FromUnicode(cp)) {
      out += static_cast<char>(*code);
    } else {
      out += '?';
    }
  }
  return out;
}

// Words as runs of letters and digits (code page 437's letters among them): the
// punctuation of raw HTML, which the book shows as written, is not the HTML's.
inline std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    bool letter = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= 128 && b < 0xA8);
    if (!letter) {
      if (!word.empty()) out.push_back(word), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The book's words, without what the book adds: link references and their numbers, and
// the images' "[image: ...]" (HTML has the alternative text in an attribute).
// keepAlternative keeps an image's alternative text, which other renderings show.
inline std::vector<std::string> BookWords(const std::vector<std::string>& lines, bool keepAlternative = false) {
  std::string text;
  for (const std::string& line : lines) {
    std::string l;
    for (char c : line)  // no style codes, no page breaks
      if (static_cast<std::uint8_t>(c) >= 32) l += c;
    // A reference line: "[n] address".
    std::size_t close = l.find("] ");
    if (l.starts_with("[") && close != std::string::npos && close > 1 &&
        l.find_first_not_of("0123456789", 1) == close) {
      continue;
    }
    for (std::size_t at; (at = l.find("[image: ")) != std::string::npos;) {
      std::size_t end = l.find(']', at);
      if (keepAlternative) {
        l.erase(at + 1, 7);
      } else {
        l.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
      }
    }
    for (std::size_t at = 0; (at = l.find('[', at)) != std::string::npos;) {
      std::size_t end = l.find_first_not_of("0123456789", at + 1);
      if (end != std::string::npos && end > at + 1 && l[end] == ']') {
        l.erase(at, end - at + 1);
      } else {
        ++at;
      }
    }
    text += l + "\n";
  }
  return Words(text);
}

inline bool InOrder(const std::vector<std::string>& wanted, const std::vector<std::string>& in) {
  std::size_t k = 0;
  for (const std::string& w : in) {
    if (k < wanted.size() && w == wanted[k]) ++k;
  }
  return k == wanted.size();
}

}  // namespace lectern::bind::testing
