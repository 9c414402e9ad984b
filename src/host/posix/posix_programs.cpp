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
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/paths.h"
#include "host/posix/real_clock.h"
#include "host/posix/stop_like.h"
#include "host/posix/terminal_guard.h"

extern char** environ;

namespace lectern {

namespace {

// Signals the viewer ignores or handles that a child must get with their default action:
// an ignored signal would be inherited through exec.
constexpr int kChildDefaultSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM,
                                        SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};

// How long a program is given to end on the signal that ends the viewer before it is
// killed.
constexpr std::uint64_t kEndingGraceMs = 1000;

// Whether the spawn can hand the child the terminal's foreground before it runs.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
#define LECTERN_SPAWN_SETS_FOREGROUND 1
#else
#define LECTERN_SPAWN_SETS_FOREGROUND 0
#endif

// Only there to end the sleep of the wait for a child.
void NoteChildChange(int) {}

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

PosixPrograms::PosixPrograms(std::string base, TerminalGuard* guard, int terminal)
    : base_(std::move(base)), guard_(guard), terminal_(terminal) {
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
  if (statvfs(files::DirectoryOf(path).c_str(), &fs) != 0) return -1;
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

  // Held back from here to the end of the run, so that none of them comes between a look
  // at the child and the sleep until the next: the child's changes of state, the ending
  // signals, and SIGTTOU (the terminal is taken back from the background).
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGCHLD);
  sigaddset(&held, SIGTTOU);
  if (guard_) TerminalGuard::AddEndingSignals(held);
  sigset_t previousMask;
  sigprocmask(SIG_BLOCK, &held, &previousMask);
  // SIGCHLD's default is to be discarded, which would not end the sleep.
  struct sigaction childChanged {};
  childChanged.sa_handler = &NoteChildChange;
  sigemptyset(&childChanged.sa_mask);
  struct sigaction previousChild {};
  sigaction(SIGCHLD, &childChanged, &previousChild);

  // A job of its own only when the viewer is one in the terminal's foreground: a viewer
  // that does not own the terminal cannot give it away.
  const bool jobControl = terminal_ >= 0 && tcgetpgrp(terminal_) == getpgrp();
  // The modes the program is handed (the terminal's normal ones), which the reader's
  // shell gets back whenever the program is stopped.
  termios handedOver{};
  const bool haveHandedOver = jobControl && tcgetattr(terminal_, &handedOver) == 0;

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    sigaction(SIGCHLD, &previousChild, nullptr);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    return dos::kNotEnoughMemory;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : kChildDefaultSignals) sigaddset(&defaults, sig);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (jobControl) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
#if LECTERN_SPAWN_SETS_FOREGROUND
    // In the child before it runs, so that it never reads the terminal from the background.
    posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal_);
#endif
  }
  posix_spawnattr_setflags(&attr, flags);

  if (guard_) guard_->IgnoreInterrupts(true);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  if (started == 0) {
    if (jobControl) (void)tcsetpgrp(terminal_, pid);
    WaitFor(pid, jobControl, haveHandedOver ? &handedOver : nullptr);
    // An ending signal came while it ran: the program has had it, and the viewer ends
    // now, with the terminal restored, rather than going on to ask for a key.
    if (guard_ != nullptr && guard_->PendingSignal() != 0) guard_->ActOnSignal();
  } else if (jobControl && tcgetpgrp(terminal_) != getpgrp()) {
    // The start failed after the child had taken the foreground (a program that is not
    // there): the terminal comes back to the viewer, which was its owner a moment ago.
    (void)tcsetpgrp(terminal_, getpgrp());
  }
  if (guard_) guard_->IgnoreInterrupts(false);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  sigaction(SIGCHLD, &previousChild, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  return started == 0 ? 0 : DosErrorFromErrno(started);
}

void PosixPrograms::WaitFor(pid_t pid, bool jobControl, const termios* handedOver) {
  // The program's own modes when it was stopped, which it gets back when it goes on.
  termios programModes{};
  bool haveProgramModes = false;
  // Whether the program's group was given the terminal and has it still, as far as the
  // viewer knows (its own children may pass it on among themselves).
  bool programHasTerminal = jobControl;
  sigset_t heldMask, sleepMask;
  sigprocmask(SIG_SETMASK, nullptr, &heldMask);
  sleepMask = heldMask;
  sigdelset(&sleepMask, SIGCHLD);
  if (guard_) TerminalGuard::RemoveEndingSignals(sleepMask);

  for (;;) {
    // An ending signal held back (while the viewer was stopped, say) is let in first, so
    // that it is acted on before anything else.
    sigprocmask(SIG_SETMASK, &sleepMask, nullptr);
    sigprocmask(SIG_SETMASK, &heldMask, nullptr);
    if (guard_ != nullptr && guard_->PendingSignal() != 0) {
      EndProgram(pid, jobControl, guard_->PendingSignal());
      break;
    }
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG | (jobControl ? WUNTRACED : 0));
    if (got == pid && WIFSTOPPED(status)) {
      // Stopped (Ctrl-Z): the job is the viewer's too, as its shell sees it, so the viewer
      // stops with it and the shell gets the terminal in the modes it handed over.
      if (programHasTerminal) {
        haveProgramModes = tcgetattr(terminal_, &programModes) == 0;
        (void)tcsetpgrp(terminal_, getpgrp());
        if (handedOver != nullptr) (void)tcsetattr(terminal_, TCSADRAIN, handedOver);
        programHasTerminal = false;
      }
      const int sig = WSTOPSIG(status);
      StopLike(sig == SIGSTOP ? SIGTSTP : sig);
      // Continued. In the foreground (fg) the program gets the terminal back as it had it;
      // in the background (bg) it goes on there, as a job would.
      if (tcgetpgrp(terminal_) == getpgrp()) {
        if (haveProgramModes) (void)tcsetattr(terminal_, TCSADRAIN, &programModes);
        programHasTerminal = tcsetpgrp(terminal_, pid) == 0;
      }
      (void)kill(-pid, SIGCONT);
      continue;
    }
    if (got == pid || (got < 0 && errno != EINTR)) break;
    if (got == 0) sigsuspend(&sleepMask);
  }
  // The viewer takes the terminal back once the program has ended, not before; not from
  // the shell when the job has been sent to the background.
  if (programHasTerminal && tcgetpgrp(terminal_) != getpgrp()) (void)tcsetpgrp(terminal_, getpgrp());
}

void PosixPrograms::EndProgram(pid_t pid, bool jobControl, int sig) {
  // The whole job when it has a group of its own (a script and what it runs); continued,
  // so that a stopped program can act on the signal.
  const pid_t target = jobControl ? -pid : pid;
  (void)kill(target, sig);
  (void)kill(target, SIGCONT);
  sigset_t childChange;
  sigemptyset(&childChange);
  sigaddset(&childChange, SIGCHLD);
  const std::uint64_t end = MonotonicMs() + kEndingGraceMs;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return;
    const std::uint64_t now = MonotonicMs();
    if (now >= end) break;
    const std::uint64_t left = end - now;
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    (void)sigtimedwait(&childChange, nullptr, &wait);
  }
  (void)kill(target, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace lectern
