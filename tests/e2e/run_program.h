// A program run to its end without a terminal, its output read back: for the tools
// (lectern-bind) and the viewer's refusals before it takes a terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lectern::testing {

struct Ran {
  std::optional<int> status;  // the wait status; nullopt when it had to be killed
  std::string out, err;
};

struct RunOptions {
  // Standard output is a pipe whose reader has already gone, as after `| head`.
  bool outputReaderGone = false;
};

// Runs argv (argv[0] a path) with standard input from an empty file in dir, standard
// output and error read back, in a session of its own without a controlling terminal.
// It is killed after 10 seconds.
Ran RunProgram(const std::vector<std::string>& argv, const std::string& dir, const RunOptions& options = {});

}  // namespace lectern::testing
