// Markdown against plain text: the largest README under /usr/share/doc bound as
// Markdown, and the same text bound as plain text, side by side: the time of a bind
// (median of alternating runs, in this process) and the peak memory of lectern-bind
// (each bind a child process; its peak resident size from wait4). Exits non-zero when
// Markdown takes more than twice the time or 1.5 times the memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/bind.h"
#include "bind/cli.h"
#include "support/temp_directory.h"

namespace {

std::string Read(const std::string& path) {
  std::string out;
  if (path.ends_with(".gz")) {
    if (FILE* p = ::popen(("gzip -dc '" + path + "'").c_str(), "r")) {
      char buffer[65536];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      ::pclose(p);
    }
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long PeakKiB(const std::vector<std::string>& args) {
  pid_t child = ::fork();
  if (child == 0) {
    std::ostringstream out, err;
    ::_exit(lectern::bind::RunCli(args, ".", out, err));
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main() {
  std::string largest;
  std::size_t size = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name != "README.md" && name != "README.md.gz") continue;
    std::string text = Read(it->path().string());
    if (text.size() > size) size = text.size(), largest = it->path().string();
  }
  if (largest.empty()) {
    std::printf("no README.md under /usr/share/doc\n");
    return 1;
  }
  std::string text = Read(largest);
  // The same text, as the two kinds of source, in files of this run's own.
  const lectern::testing::TempDirectory scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "markdown_bind: cannot make a temporary directory\n");
    return 1;
  }
  const std::string md = scratch.Write("book.md", text);

  lectern::bind::ParseOptions markdown, plain;
  markdown.format = lectern::bind::ParseOptions::Format::kMarkdown;
  markdown.replacement = plain.replacement = '?';  // a README may hold characters code page 437 lacks
  std::vector<double> mdTimes, plainTimes;
  std::size_t mdLines = 0, plainLines = 0;
  for (int k = 0; k < 15; ++k) {
    for (bool isMarkdown : {true, false}) {
      auto start = std::chrono::steady_clock::now();
      lectern::bind::BindOutput out = lectern::bind::BindSource(text, isMarkdown ? markdown : plain);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!out.errors.empty()) {
        std::printf("%s does not bind as %s: %s\n", largest.c_str(), isMarkdown ? "Markdown" : "plain text",
                    out.errors[0].message.c_str());
        return 1;
      }
      (isMarkdown ? mdTimes : plainTimes).push_back(ms);
      (isMarkdown ? mdLines : plainLines) = out.spec.lines.size();
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  long mdPeak = PeakKiB({"--replace", md}), plainPeak = PeakKiB({"--replace", "--plain", md});
  long idle = PeakKiB({"--version"});

  double timeRatio = median(mdTimes) / median(plainTimes);
  double memoryRatio = static_cast<double>(mdPeak) / static_cast<double>(plainPeak);
  std::printf("%s: %zu bytes\n", largest.c_str(), text.size());
  std::printf("%-10s %8s %10s %10s\n", "as", "lines", "bind ms", "peak KiB");
  std::printf("%-10s %8zu %10.2f %10ld\n", "Markdown", mdLines, median(mdTimes), mdPeak);
  std::printf("%-10s %8zu %10.2f %10ld\n", "plain", plainLines, median(plainTimes), plainPeak);
  std::printf("%-10s %8s %10s %10ld\n", "--version", "", "", idle);
  std::printf("ratio Markdown/plain: time %.2f (limit 2), peak memory %.2f (limit 1.5)\n", timeRatio, memoryRatio);
  return timeRatio <= 2.0 && memoryRatio <= 1.5 && mdPeak > 0 && plainPeak > 0 ? 0 : 1;
}
