// The lectern-bind command line.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lectern::bind {

// Exit codes as command-line tools have them.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a bad source, a document that does not fit, a file that cannot be read or written
constexpr int kExitUsage = 2;    // a bad command line
// Not an exit code: standard output's reader went away before everything reached it. The
// caller ends as programs do then, by SIGPIPE, without a message.
constexpr int kExitReaderGone = -1;

// args without the program name. selfDirectory is where lectern-bind lies: the default
// viewer is the "lectern" beside it. outIsTerminal: out is a terminal's screen, where an
// image or a reader (binary bytes) is not written. readerGone, asked after a write to out
// failed: out's reader has gone away (a closed pipe), which is no failure to report.
int RunCli(const std::vector<std::string>& args, const std::string& selfDirectory, std::ostream& out, std::ostream& err,
           bool outIsTerminal = false, const std::function<bool()>& readerGone = {});

}  // namespace lectern::bind
