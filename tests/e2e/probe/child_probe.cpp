// A program for the end-to-end tests to run where a launch line or a print command names
// one: it reports what it was started with, one fact a line, on standard output or into
// the file after --to (a print command's output goes nowhere):
//
//   program: <the name it was started by, without its directory>
//   arg 1: <first argument, as its bytes>   (one line per argument)
//   fds: 0 1 2                              (its open descriptors)
//   ignored: none | <signal numbers>        (dispositions it was started with)
//   blocked: none | <signal numbers>
//   foreground: yes | no | no terminal      (its process group owns the terminal)
//
// Standard input that is not a terminal (a print job) is read to its end first.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "unknown";
  std::vector<int> fds;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (const int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
  return text;
}

std::string SignalList(bool (*has)(int)) {
  std::string text;
  for (int sig = 1; sig < NSIG; ++sig)
    if (has(sig)) text += (text.empty() ? "" : " ") + std::to_string(sig);
  return text.empty() ? "none" : text;
}

bool Ignored(int sig) {
  struct sigaction action {};
  return sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

bool Blocked(int sig) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

std::string Foreground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  if (group < 0) return "no terminal";
  return group == getpgrp() ? "yes" : "no";
}

}  // namespace

int main(int argc, char** argv) {
  std::string to;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc)
      to = argv[++i];
    else
      args.emplace_back(argv[i]);
  }
  if (!isatty(STDIN_FILENO)) {
    char buffer[4096];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
  std::string report;
  const char* slash = std::strrchr(argv[0], '/');
  report += std::string("program: ") + (slash ? slash + 1 : argv[0]) + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) report += "arg " + std::to_string(i + 1) + ": " + args[i] + "\n";
  report += "fds: " + Descriptors() + "\n";
  report += "ignored: " + SignalList(&Ignored) + "\n";
  report += "blocked: " + SignalList(&Blocked) + "\n";
  report += "foreground: " + Foreground() + "\n";
  if (to.empty()) {
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  std::FILE* out = std::fopen(to.c_str(), "w");
  if (out == nullptr) return 1;
  std::fputs(report.c_str(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
