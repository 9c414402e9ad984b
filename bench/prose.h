// The text the terminal benchmarks show: prose-like lines of up to 70 columns, the same
// on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lectern::bench {

// What the two text blocks hold of this prose, uncompressed.
constexpr std::size_t kProseLines = 1800;

inline std::vector<std::string> MakeProse(std::size_t count) {
  static const char* const kWords[] = {
      "the", "reader", "turns", "a", "page", "and", "finds", "that", "every", "line", "of", "text",
      "keeps", "its", "place", "on", "screen", "while", "status", "bar", "shows", "where", "one",
      "is", "in", "manuscript", "section", "titles", "colours", "printer", "margin", "chapter",
      "with", "some", "more", "words", "than", "fit", "between", "two", "bars", "scrolls", "by"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::uint32_t seed = 12345;
  std::vector<std::string> lines;
  while (lines.size() < count) {
    std::string line;
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      const std::string word = kWords[(seed >> 16) % kWordCount];
      if (line.size() + 1 + word.size() > 70) break;
      line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace lectern::bench
