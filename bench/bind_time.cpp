// How long lectern-bind takes for documents at the image's limits: one whose text fills
// the two blocks (the bash manual, as many lines as fit) and one of 16,800 lines. Binding
// either must take well under two seconds. The exit status is non-zero when a bind fails
// or takes two seconds or more.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bind/bind.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> SourceLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      lectern::AppendUtf8(line, lectern::cp437::ToUnicode(static_cast<std::uint8_t>(c)));
    }
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines, std::size_t count) {
  std::string s;
  for (std::size_t k = 0; k < count && k < lines.size(); ++k) s += lines[k] + "\n";
  return s;
}

// Binds source and reports; false when binding failed or was too slow.
bool Time(const char* name, const std::string& source, bool& fits) {
  auto start = Clock::now();
  lectern::bind::BindOutput out = lectern::bind::BindSource(source, {});
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fits = out.errors.empty();
  std::printf("%-40s %8zu source bytes  %8zu stored  %6.3f s  %s\n", name, source.size(), out.storedBytes, seconds,
              fits ? "ok" : out.errors.front().message.c_str());
  return seconds < 2.0;
}

}  // namespace

int main() {
  bool ok = true, fits = false;
  std::vector<std::string> bash = SourceLines(LECTERN_CORPORA_DIR "/bashman.txt");

  // The most lines of the manual that fit, found by halving.
  std::size_t low = 1, high = bash.size();
  while (low < high) {
    std::size_t mid = (low + high + 1) / 2;
    if (lectern::bind::BindSource(Join(bash, mid), {}).errors.empty()) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  ok = Time(("bash manual, first " + std::to_string(low) + " lines").c_str(), Join(bash, low), fits) && fits && ok;
  ok = Time("bash manual, all of it (does not fit)", Join(bash, bash.size()), fits) && ok;

  std::string many;
  for (int k = 0; k < 16800; ++k) many += "Line " + std::to_string(k) + " of a long list\n";
  ok = Time("16,800 distinct lines", many, fits) && fits && ok;
  return ok ? 0 : 1;
}
