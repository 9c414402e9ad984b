// The lectern-bind command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lectern::bind {

// Exit codes as command-line tools have them.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a bad source, a document that does not fit, a file that cannot be read or written
constexpr int kExitUsage = 2;    // a bad command line

// args without the program name. selfDirectory is where lectern-bind lies: the default
// viewer is the "lectern" beside it. outIsTerminal: out is a terminal's screen, where an
// image or a reader (binary bytes) is not written.
int RunCli(const std::vector<std::string>& args, const std::string& selfDirectory, std::ostream& out,
           std::ostream& err, bool outIsTerminal = false);

}  // namespace lectern::bind
