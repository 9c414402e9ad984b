// Helpers of the output tests: golden byte streams and key scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

// Compares bytes with tests/fixtures/output/<name>. With LECTERN_UPDATE_GOLDENS=1 in
// the environment the file is written instead (review the diff before committing):
//   LECTERN_UPDATE_GOLDENS=1 build/bin/tests_output
inline void ExpectGolden(const std::string& name, const std::string& bytes) {
  const std::string path = std::string(LECTERN_SOURCE_DIR) + "/tests/fixtures/output/" + name;
  if (const char* update = std::getenv("LECTERN_UPDATE_GOLDENS"); update != nullptr && std::string(update) == "1") {
    WriteBytes(path, bytes);
    return;
  }
  const std::string golden = ReadBytes(path);
  ASSERT_FALSE(golden.empty()) << "missing golden " << path;
  EXPECT_EQ(bytes, golden) << "got:\n" << Readable(bytes) << "\nwanted:\n" << Readable(golden);
}

}  // namespace lectern::testing
