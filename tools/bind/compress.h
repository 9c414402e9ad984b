// The phrase compressor: picks the document's 128-entry phrase table and encodes every
// plain line with it (phrase codes 127..254, a tab for eight blanks in normal attribute).
// A line holding characters with codes 127..254 that the phrases cannot all carry is
// given its raw form: the raw-line marker, then the text as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lectern::bind {
// One plain line: code page 437 bytes exactly as the viewer reads them, at most 16,383
// of them (the viewer keeps 255). The first literalPrefix bytes (a "-C-" or "[X...]"
// marker) must stay literal.
struct PlainLine {
  std::string text;
  std::size_t literalPrefix = 0;
};
struct CompressOptions {
  std::uint8_t pageBreakChar = 0;
  bool phrases = true;
  bool tabs = true;
};
struct Compressed {
  std::array<std::string, 128> phrases;
  std::vector<std::string> encoded;
};
// Chooses the phrase table for the whole document and encodes every line with it.
Compressed Compress(const std::vector<PlainLine>& lines, const CompressOptions& options);
// Encodes one line with a given phrase table, as Compress encodes each line with the table
// it chose: the shortest encoding, by phrase codes and tabs where they are allowed.
std::string EncodeLine(const PlainLine& line, const std::array<std::string, 128>& phrases,
                       const CompressOptions& options);
}  // namespace lectern::bind
