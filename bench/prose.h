// Prose-like lines for the benchmarks: words from a fixed list, the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lectern::bench {

// The next line of at most width columns; seed carries the sequence from line to line.
inline std::string NextProseLine(std::uint32_t& seed, std::size_t width) {
  static const char* const kWords[] = {
      "the",    "reader",  "turns",   "a",      "page",    "and",     "finds", "that",       "every",
      "line",   "of",      "text",    "keeps",  "its",     "place",   "on",    "screen",     "while",
      "status", "bar",     "shows",   "where",  "one",     "is",      "in",    "manuscript", "section",
      "titles", "colours", "printer", "margin", "chapter", "with",    "some",  "more",       "words",
      "than",   "fit",     "between", "two",    "bars",    "scrolls", "by"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::string line;
  for (;;) {
    seed = seed * 1103515245u + 12345u;
    const std::string word = kWords[(seed >> 16) % kWordCount];
    if (line.size() + 1 + word.size() > width) return line;
    line += (line.empty() ? "" : " ") + word;
  }
}

// What the two text blocks hold of 70-column prose, uncompressed.
constexpr std::size_t kProseLines = 1800;

// count lines of at most 70 columns, the same on every run.
inline std::vector<std::string> MakeProse(std::size_t count) {
  std::uint32_t seed = 12345;
  std::vector<std::string> lines;
  while (lines.size() < count) lines.push_back(NextProseLine(seed, 70));
  return lines;
}

}  // namespace lectern::bench
