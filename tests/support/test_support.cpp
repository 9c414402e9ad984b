// Helpers shared by the test suites.
#include "support/test_support.h"
#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace lectern::testing {

namespace {

// A final newline adds no empty entry: "a\nb\n" and "a\nb" both give two lines, and an empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Shows up to 16 bytes before at and 16 from it on, so 20 gives bytes 4 to 35. At may equal the
// size, as when one text is the start of the other; then just the bytes before it appear.
std::string Printable(const std::string& bytes, std::size_t at) {
  std::ostringstream out;
  // At is unsigned: taking 16 from a smaller value would wrap round to a huge start, and nothing
  // would be shown.
  const std::size_t from = at < 16 ? 0 : at - 16;
  for (std::size_t i = from; i < bytes.size() && i < at + 16; ++i) {
    // Where char is signed, a byte such as E4h would otherwise reach the hex format as a negative
    // int and print as FFFFFFE4.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127) {
      out << bytes[i];
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out << hex;
    }
  }
  return out.str();
}

}  // namespace

// The iterator's order is unspecified, so the names are sorted to compare the same on every run.
// Subdirectories are listed but not entered, and a directory that cannot be opened throws.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Whether some process of group pgid runs, as /proc shows it now. Processes come and go
// while it looks: one that ends between the listing and the read (ESRCH) is not running.
bool GroupRuns(pid_t pgid) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = ::open((it->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) continue;
    const std::string stat(buffer, static_cast<std::size_t>(got));
    // pid (comm) state ppid pgrp ...: the name may hold anything, up to the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // For "42 (a) b) S 1 40" the fields read here are S, 1 and 40: state, parent and group.
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, group = 0;
    if (!(fields >> state >> ppid >> group)) continue;
    // A zombie keeps its /proc entry until its parent reaps it; counted as running, it could hold
    // the wait to its timeout.
    if (group == pgid && state != 'Z' && state != 'X') return true;
  }
  return false;
}

}  // namespace

bool ProcessGroupEnded(pid_t pgid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The look comes before the clock, so a timeout of 0 still gets one look, and false follows only
  // from a look that found the group running.
  while (GroupRuns(pgid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(10000);
  }
  return true;
}

::testing::AssertionResult SameScreen(const char* actualExpr, const char* expectedExpr, const std::string& actual,
                                      const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::vector<std::string> got = Lines(actual), want = Lines(expected);
  std::ostringstream message;
  message << actualExpr << " differs from " << expectedExpr << "; lines that differ (expected, then actual):\n";
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    if (g && w && *g == *w) continue;
    message << "- " << (w ? *w : "(none)") << "\n+ " << (g ? *g : "(none)") << "\n";
  }
  message << "The actual screen, to paste once checked:\nR\"(" << actual << ")\"\n";
  return ::testing::AssertionFailure() << message.str();
}

::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::path(LECTERN_SOURCE_DIR) / "tests/fixtures/golden" / name;
  // Unset, empty or starting with 0 means compare; "1" writes the bytes and passes without
  // comparing.
  if (const char* update = std::getenv("LECTERN_UPDATE_GOLDEN"); update && *update && *update != '0') {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return ::testing::AssertionSuccess() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return ::testing::AssertionFailure() << "no golden file " << path
                                         << " (run with LECTERN_UPDATE_GOLDEN=1 to make it)";
  // The extra parentheses keep this from parsing as a function declaration. Stream-buffer
  // iterators take every byte, whitespace included.
  const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (want == bytes) return ::testing::AssertionSuccess();
  // Stops at the shorter length when one is the start of the other: "abc" against "abcd" gives 3.
  std::size_t at = 0;
  while (at < want.size() && at < bytes.size() && want[at] == bytes[at]) ++at;
  return ::testing::AssertionFailure() << name << ": " << bytes.size() << " bytes against the golden file's "
                                       << want.size() << ", first difference at byte " << at
                                       << "\n  golden: " << Printable(want, at)
                                       << "\n  actual: " << Printable(bytes, at)
                                       << "\n(run with LECTERN_UPDATE_GOLDEN=1 to rewrite it, then review git diff)";
}

}  // namespace lectern::testing
