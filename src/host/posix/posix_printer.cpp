// The printer over POSIX: a file or device appended to, or a print command fed through
// a pipe.
#include "host/posix/posix_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "pc/program_exec.h"

extern char** environ;

namespace lectern {

namespace {

// Bytes are gathered and written in pieces of this size rather than one at a time.
constexpr std::size_t kWriteChunk = 4096;
// What a print command's pipe is asked to hold: more than the longest page can take.
[[maybe_unused]] constexpr int kPipeSize = 1 << 20;
// Between looks at a print command that is slow to take the last of its input.
constexpr int kInputWaitMs = 100;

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

PosixPrinter::PosixPrinter(Setting setting, std::string searchPath)
    : PosixPrinter(PrinterDestination{}, std::move(searchPath)) {
  setting_ = std::move(setting.value);
}

PosixPrinter::~PosixPrinter() { (void)CloseJob(); }

void PosixPrinter::Decide() {
  if (setting_) destination_ = PrinterDestination::FromSetting(*setting_, searchPath_);
}

bool PosixPrinter::Ready() {
  Decide();
  switch (destination_.kind) {
    case PrinterDestination::Kind::kPath: return PathWritable(destination_.path);
    case PrinterDestination::Kind::kCommand: return !FindProgram(destination_.argv.front(), searchPath_).empty();
    case PrinterDestination::Kind::kNone: break;
  }
  return false;
}

bool PosixPrinter::OpenJob() {
  (void)CloseJob();
  writeFailed_ = false;
  closedWell_ = true;
  command_ = false;
  reaped_ = waited_ = false;
  inputEnded_ = false;
  pending_.clear();
  flushAt_ = kWriteChunk;
  Decide();
  if (destination_.kind == PrinterDestination::Kind::kPath) {
    fd_ = ::open(destination_.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    return fd_ >= 0;
  }
  if (destination_.kind != PrinterDestination::Kind::kCommand) return false;
  const std::string program = FindProgram(destination_.argv.front(), searchPath_);
  if (program.empty()) return false;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
#ifdef F_SETPIPE_SZ
  // Room for a whole page however long its lines, so that handing a page on does not
  // depend on how much of it the command has read yet.
  (void)::fcntl(pipeFds[1], F_SETPIPE_SZ, kPipeSize);
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // What the command says (a spooler's request id) would land on the viewer's screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& arg : destination_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The command gets the signals as a program normally starts with them: SIGPIPE and
  // SIGXFSZ are ignored only in the viewer, and nothing the viewer blocks stays blocked.
  // Its group of its own lets Cancel reach everything it starts.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  readEnd_ = pipeFds[0];
  fd_ = pipeFds[1];
  // Writes to the command never block: what it has not read yet waits here, so that
  // a command that stops reading cannot hang the viewer where no key is looked at.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  child_ = pid;
  command_ = true;
  return true;
}

void PosixPrinter::Write(std::string_view bytes) {
  if (fd_ < 0) return;
  pending_.append(bytes);
  // Tried again only once another piece has gathered: a command that is not reading
  // costs one look per piece, not one per byte.
  if (pending_.size() >= flushAt_) {
    WritePending();
    flushAt_ = pending_.size() + kWriteChunk;
  }
}

void PosixPrinter::HandOn() {
  if (fd_ < 0) return;
  WritePending();
  flushAt_ = pending_.size() + kWriteChunk;
}

void PosixPrinter::WritePending() {
  std::size_t done = 0;
  while (fd_ >= 0 && done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The command has not read so far yet: kept for later, unless it has ended and
      // never will.
      if (command_ && CommandEnded(false)) {
        writeFailed_ = true;
        done = pending_.size();
      }
      break;
    }
    if (n <= 0) {
      // The printer's failure: the bytes are dropped and printing goes on; the job's end
      // says so.
      writeFailed_ = true;
      done = pending_.size();
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  pending_.erase(0, done);
}

void PosixPrinter::CloseInput() {
  if (::close(fd_) != 0) closedWell_ = false;
  fd_ = -1;
}

// Whether the print command has ended; its status is then in status_. wait: until it has.
bool PosixPrinter::CommandEnded(bool wait) {
  if (reaped_ || child_ <= 0) return true;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(child_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (waited == 0) return false;
  if (waited == child_) {
    status_ = status;
    waited_ = true;
  }
  reaped_ = true;  // or lost to someone else's wait: either way it is not running
  return true;
}

void PosixPrinter::EndInput() {
  inputEnded_ = true;
  if (fd_ < 0) return;
  WritePending();
  if (pending_.empty()) CloseInput();
}

bool PosixPrinter::Running() {
  // Input that the command has not taken yet goes on as it reads.
  if (inputEnded_ && fd_ >= 0) {
    WritePending();
    if (pending_.empty()) CloseInput();
  }
  return command_ && !CommandEnded(false);
}

void PosixPrinter::Cancel() {
  pending_.clear();
  // Stopped before its input is closed: it must not read an end of input first and
  // take what it has for the whole job.
  if (command_ && !CommandEnded(false) && ::kill(-child_, SIGKILL) != 0) (void)::kill(child_, SIGKILL);
  if (fd_ >= 0) CloseInput();
}

bool PosixPrinter::CloseJob() {
  // The end waits for the command to take all of its input, as long as it runs.
  inputEnded_ = true;
  while (fd_ >= 0) {
    WritePending();
    if (pending_.empty() || !command_) break;
    if (CommandEnded(false)) {
      writeFailed_ = true;
      break;
    }
    pollfd ready{fd_, POLLOUT, 0};
    (void)::poll(&ready, 1, kInputWaitMs);
  }
  pending_.clear();
  if (fd_ >= 0) CloseInput();
  bool ok = closedWell_ && !writeFailed_;
  if (command_) {
    (void)CommandEnded(true);
    // A command's own verdict counts: a spooler that refuses the job (no destination,
    // no server) says so only by its status. And one that ended without reading all of
    // the job (a filter that stops early, a command that reads nothing) did not print it.
    int unread = 0;
    const bool leftUnread = readEnd_ >= 0 && ::ioctl(readEnd_, FIONREAD, &unread) == 0 && unread > 0;
    ok = ok && !leftUnread && waited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  if (readEnd_ >= 0) ::close(readEnd_);
  readEnd_ = -1;
  child_ = -1;
  command_ = reaped_ = waited_ = inputEnded_ = false;
  closedWell_ = true;
  writeFailed_ = false;
  pending_.clear();
  return ok;
}

}  // namespace lectern
