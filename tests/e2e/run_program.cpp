/*
 * Forks a child with an empty standard input and drains its output and error pipes in one poll
 * loop, so that a child filling one pipe is not stuck while the other is read. The wait status is
 * handed out only after both pipes reach their end. A deadline that comes first kills the child
 * and leaves the status empty.
 */
#include "e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace lectern::testing {

Ran RunProgram(const std::vector<std::string>& argv, const std::string& dir, const RunOptions& options) {
  Ran ran;
  int out[2], err[2];
  if (pipe(out) != 0) return ran;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return ran;
  }
  if (options.outputReaderGone) {
    // Nobody holds the reading end: the child's first write to standard output fails.
    close(out[0]);
    out[0] = -1;
  }
  std::ofstream(dir + "/empty-input").close();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((dir + "/empty-input").c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (out[0] >= 0) close(out[0]);
    close(err[0]);
    setsid();
    // The child starts with the signal dispositions a shell gives a command.
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Unlike exit, _exit does not flush the stdio buffers copied from the parent; a failed execv
    // shows as exit status 127.
    _exit(127);
  }
  // If the parent kept a writing end, read would never report end of file and the loop would run
  // to its deadline.
  close(out[1]);
  close(err[1]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool outOpen = out[0] >= 0, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < end) {
    // poll ignores a descriptor of -1 and zeroes its revents, so a finished pipe is not read
    // again.
    pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(p, 2, 50) <= 0) continue;
    char buffer[4096];
    for (int k = 0; k < 2; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? ran.out : ran.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        (k == 0 ? outOpen : errOpen) = false;
      }
    }
  }
  // A pipe still open here means the deadline passed; without the kill, waitpid could block.
  if (outOpen || errOpen) kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && !outOpen && !errOpen) ran.status = status;
  if (out[0] >= 0) close(out[0]);
  close(err[0]);
  return ran;
}

}  // namespace lectern::testing
