// Peak memory of lectern-bind against the size of its input: sources that fit, sources
// too large for an image, and inputs far past the size limit, which must cost no more
// than the limit itself. Each run is a child process; its peak resident size comes from
// wait4. The exit status is non-zero when a run ends in any way but the expected one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bind/cli.h"

namespace {

struct Run {
  int code = -1;
  long peakKiB = 0;
};

// Binds (or dumps) from a pipe fed with bytes of text made of line, repeated.
Run Measure(const std::vector<std::string>& args, const std::string& line, std::size_t bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t feeder = ::fork();
  if (feeder == 0) {
    ::close(fds[0]);
    std::string block;
    while (block.size() < 65536) block += line;
    for (std::size_t sent = 0; sent < bytes;) {
      std::size_t n = std::min(block.size(), bytes - sent);
      ssize_t w = ::write(fds[1], block.data(), n);
      if (w <= 0) break;
      sent += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::ostringstream out, err;
    ::_exit(lectern::bind::RunCli(args, ".", out, err));
  }
  ::close(fds[0]);
  ::close(fds[1]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ::kill(feeder, SIGKILL);
  ::waitpid(feeder, nullptr, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

}  // namespace

int main() {
  const std::string prose = "The viewer draws each line of the manuscript with its styles and its indent.\n";
  const std::string noLines(80, 'x');  // no line end at all: only the byte limit stops it
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::string* line;
    std::size_t bytes;
    int code;
  };
  const std::vector<Case> cases = {
      {"bind, fits", {"-"}, &prose, 100u << 10, 0},
      {"bind, 16,000 lines", {"-"}, &prose, 16000 * prose.size(), 0},
      {"bind, too many lines", {"-"}, &prose, 300u << 20, 1},
      {"bind, one long line", {"-"}, &noLines, 300u << 20, 1},
      {"dump, no image", {"--dump", "-"}, &prose, 300u << 20, 1},
  };
  bool ok = true;
  std::printf("%-22s %12s %10s %6s\n", "input", "bytes", "peak KiB", "exit");
  // A baseline: a run that reads nothing.
  Run idle = Measure({"--version"}, prose, 0);
  std::printf("%-22s %12d %10ld %6d\n", "no input (--version)", 0, idle.peakKiB, idle.code);
  for (const Case& c : cases) {
    Run r = Measure(c.args, *c.line, c.bytes);
    std::printf("%-22s %12zu %10ld %6d%s\n", c.name, c.bytes, r.peakKiB, r.code,
                r.code == c.code ? "" : "  UNEXPECTED");
    ok = ok && r.code == c.code;
  }
  return ok ? 0 : 1;
}
