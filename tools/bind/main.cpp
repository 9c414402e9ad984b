// lectern-bind: turns a source document into a manuscript image and a standalone reader.
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include <iostream>
#include <string>
#include <vector>

#include "bind/cli.h"

namespace {

// Standard output is a pipe or socket whose reader has closed it (or a terminal hung up).
bool ReaderGone() {
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of a FIFO or socket named as an output that goes away is a failed write with
  // a message, and the temporary files of the other outputs are removed, so no write may
  // end the program on the spot. Standard output's reader going away ends it quietly, as
  // it ends cat or grep, once that is tidied up.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The default viewer lies beside this program, wherever it was started from.
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t slash = self.rfind('/');
  std::string directory = slash == std::string::npos ? "." : self.substr(0, slash);
  const int code = lectern::bind::RunCli(args, directory, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, ReaderGone);
  if (code == lectern::bind::kExitReaderGone) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return lectern::bind::kExitFailure;  // SIGPIPE blocked by whoever started us
  }
  return code;
}
