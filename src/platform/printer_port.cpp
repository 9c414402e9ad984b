// The printer over POSIX: a file or device appended to, or a print command fed through
// a pipe; and the capturing printer of the tests.
#include "platform/printer_port.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program_exec.h"

extern char** environ;

namespace lectern {

namespace {

// Bytes are gathered and written in pieces of this size rather than one at a time.
constexpr std::size_t kWriteChunk = 4096;

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The destination can take bytes: an existing file or device that opens for writing
// (a FIFO without a reader does not), or a new file in a directory that takes one.
bool PathWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  if (errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string FindProgram(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return IsExecutableFile(path) ? path : std::string();
  }
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view dir = searchPath.substr(start, end - start);
    if (!dir.empty()) {
      std::string path(dir);
      if (path.back() != '/') path.push_back('/');
      path.append(name);
      if (IsExecutableFile(path)) return path;
    }
    start = end + 1;
  }
  return {};
}

PrinterDestination PrinterDestination::FromSetting(std::string_view setting, std::string_view searchPath) {
  PrinterDestination destination;
  if (setting.empty()) {
    if (!FindProgram("lp", searchPath).empty()) {
      destination.kind = Kind::kCommand;
      destination.argv = {"lp", "-o", "raw"};
    }
    return destination;
  }
  if (setting.front() == '|') {
    destination.argv = SplitCommandTail(setting.substr(1));
    if (!destination.argv.empty()) destination.kind = Kind::kCommand;
    return destination;
  }
  destination.kind = Kind::kPath;
  destination.path = std::string(setting);
  return destination;
}

PosixPrinter::PosixPrinter(PrinterDestination destination, std::string searchPath)
    : destination_(std::move(destination)), searchPath_(std::move(searchPath)) {
  // A print command that ends early must not take the viewer with it.
  ::signal(SIGPIPE, SIG_IGN);
}

PosixPrinter::~PosixPrinter() { CloseJob(); }

bool PosixPrinter::Ready() {
  switch (destination_.kind) {
    case PrinterDestination::Kind::kPath: return PathWritable(destination_.path);
    case PrinterDestination::Kind::kCommand: return !FindProgram(destination_.argv.front(), searchPath_).empty();
    case PrinterDestination::Kind::kNone: break;
  }
  return false;
}

bool PosixPrinter::OpenJob() {
  CloseJob();
  if (destination_.kind == PrinterDestination::Kind::kPath) {
    fd_ = ::open(destination_.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    return fd_ >= 0;
  }
  if (destination_.kind != PrinterDestination::Kind::kCommand) return false;
  const std::string program = FindProgram(destination_.argv.front(), searchPath_);
  if (program.empty()) return false;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // What the command says (a spooler's request id) would land on the viewer's screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& arg : destination_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The command gets the signals as a program normally starts with them: SIGPIPE is
  // ignored only in the viewer, and nothing the viewer blocks stays blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    return false;
  }
  fd_ = pipeFds[1];
  child_ = pid;
  return true;
}

void PosixPrinter::Write(std::string_view bytes) {
  if (fd_ < 0) return;
  pending_.append(bytes);
  if (pending_.size() >= kWriteChunk) Flush();
}

void PosixPrinter::Flush() {
  std::size_t done = 0;
  while (fd_ >= 0 && done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the printer's failure: the bytes are dropped, printing goes on
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

void PosixPrinter::CloseJob() {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);
    fd_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
}

bool CapturedPrinter::OpenJob() {
  if (!opens) return false;
  jobs.emplace_back();
  open = true;
  return true;
}

void CapturedPrinter::Write(std::string_view bytes) {
  if (open) jobs.back().append(bytes);
}

}  // namespace lectern
