// lectern-bind: turns a source document into a manuscript image and a standalone reader.
#include <unistd.h>

#include <csignal>

#include <iostream>
#include <string>
#include <vector>

#include "bind/cli.h"

int main(int argc, char** argv) {
  // A reader of standard output or of a FIFO that goes away is a failed write with a
  // message, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The default viewer lies beside this program, wherever it was started from.
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t slash = self.rfind('/');
  std::string directory = slash == std::string::npos ? "." : self.substr(0, slash);
  return lectern::bind::RunCli(args, directory, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);
}
