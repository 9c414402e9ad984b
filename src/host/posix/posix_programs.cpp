// Program execution with posix_spawn, and the swap files in a directory private to the
// user: made with mode 0700 and used only when it is a real directory owned by the user;
// the files in it created new with O_EXCL|O_NOFOLLOW and mode 0600.
#include "host/posix/posix_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/posix/terminal_guard.h"

extern char** environ;

namespace lectern {

namespace {

// Signals the viewer ignores or handles that a child must get with their default action:
// an ignored signal would be inherited through exec.
constexpr int kChildDefaultSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A directory of ours under base, private to the user; empty when base is unusable or
// what stands there is a link, not a directory, or someone else's.
std::string PrivateDirectory(const std::string& base) {
  if (base.empty() || base[0] != '/') return {};
  const std::string dir = (base.back() == '/' ? base : base + "/") + "lectern-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  bool usable = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  // Ours but opened up by someone: closed again before use.
  if (usable && (st.st_mode & 077) != 0) usable = fchmod(fd, 0700) == 0;
  close(fd);
  return usable ? dir : std::string();
}

}  // namespace

PosixPrograms::PosixPrograms(std::string base, TerminalGuard* guard) : base_(std::move(base)), guard_(guard) {
  if (guard_) guard_->AddEmergencyAction(&PosixPrograms::RemoveOpenSwapFile, this);
}

PosixPrograms::~PosixPrograms() { openSwapPath_[0] = '\0'; }

void PosixPrograms::RemoveOpenSwapFile(void* self) noexcept {
  auto* programs = static_cast<PosixPrograms*>(self);
  if (programs->openSwapPath_[0] != '\0') unlink(programs->openSwapPath_);
}

std::string PosixPrograms::SwapDirectory() {
  if (!base_.empty()) return PrivateDirectory(base_);
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    if (std::string dir = PrivateDirectory(value); !dir.empty()) return dir;
  }
  return PrivateDirectory("/tmp");
}

std::optional<std::uint32_t> PosixPrograms::FindFirst(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return PackDosTime(st.st_mtime);
}

int PosixPrograms::Erase(const std::string& path) {
  if (unlink(path.c_str()) != 0) return DosErrorFromErrno(errno);
  if (path == openSwapPath_) openSwapPath_[0] = '\0';
  return 0;
}

std::int64_t PosixPrograms::FreeSpace(const std::string& path) {
  struct statvfs fs;
  if (statvfs(DirectoryOf(path).c_str(), &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

int PosixPrograms::CreateSwapFile(const std::string& path, int& handle) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? dos::kFileExists : DosErrorFromErrno(errno);
  handle = fd;
  if (path.size() < sizeof openSwapPath_) std::memcpy(openSwapPath_, path.c_str(), path.size() + 1);
  return 0;
}

int PosixPrograms::Rewind(int handle) { return lseek(handle, 0, SEEK_SET) < 0 ? DosErrorFromErrno(errno) : 0; }

int PosixPrograms::Write(int handle, const std::uint8_t* data, std::size_t count, std::size_t& written) {
  written = 0;
  while (written < count) {
    const ssize_t n = write(handle, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno);
    if (n == 0) break;  // a full disk: a short write, which the caller tests
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixPrograms::Read(int handle, std::uint8_t* data, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = read(handle, data + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixPrograms::Commit(int handle) {
  const int duplicate = dup(handle);
  if (duplicate < 0) return DosErrorFromErrno(errno);
  close(duplicate);
  return 0;
}

int PosixPrograms::Close(int handle) { return close(handle) != 0 ? dos::kInvalidHandle : 0; }

int PosixPrograms::Run(const std::string& path, const std::string& tail) {
  if (path.empty()) return dos::kFileNotFound;
  std::vector<std::string> args = SplitCommandTail(tail);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return dos::kNotEnoughMemory;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : kChildDefaultSignals) sigaddset(&defaults, sig);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (guard_) guard_->IgnoreInterrupts(true);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  if (started == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (guard_) guard_->IgnoreInterrupts(false);
  posix_spawnattr_destroy(&attr);
  return started == 0 ? 0 : DosErrorFromErrno(started);
}

}  // namespace lectern
