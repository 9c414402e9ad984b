// Helpers of the output tests: reading and writing bytes, showing them, and the
// document that the golden print streams are made from.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "store/image_writer.h"

namespace lectern::testing {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes as readable text for a failure message: controls and high codes as <hex>, line
// ends kept as line breaks.
inline std::string Readable(const std::string& bytes) {
  std::string out;
  static const char* kHex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 13 && i + 1 < bytes.size() && bytes[i + 1] == 10) {
      out += "\\r\\n\n";
      ++i;
    } else if (c < 32 || c >= 127) {
      out += '<';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += '>';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Styles, a tab, a form feed in mid-line and the page-break mark ("^") where it breaks
// and where it does not: on an empty page, and on the line before the first section;
// and a screen-only line. The golden print streams are made from it.
inline image::ImageSpec MarksDocument() {
  image::ImageSpec spec;
  spec.shortTitle = "Guide";
  spec.lines = {
      "^",
      "Intro",
      "^",
      "Chapter \006bold\x05 \x10italic\x11 \x03under\x04",
      "before\014after",
      "\tTabbed",
      "x^y",
      "-C-not printed",
      "end",
  };
  spec.pageBreakChar = '^';
  spec.sectionStarts = {4};
  spec.sectionTitles = {"Chapter"};
  return spec;
}

}  // namespace lectern::testing
