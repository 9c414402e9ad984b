// Terminal checks before start-up, and the signal and terminate handlers.
#include "host/posix/terminal_guard.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace lectern {

namespace {

// The guard the handlers act for: the one mutable global a signal handler needs.
TerminalGuard* g_guard = nullptr;

// Every signal whose default action ends the process: the terminal must come back
// whichever one arrives. Ending signals are acted on from normal context; crash signals
// can only be answered with async-signal-safe calls. SIGXFSZ is not among them: a file
// grown to the size limit is a write error (EFBIG), which the writer reports, not a
// reason to end.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGINT,  SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
// Ignored while the viewer runs; a child gets them back at their default.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// The disposition of the ending signals; each blocks the others while it runs.
struct sigaction EndingAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  return action;
}

// Ends the process by sig with its default action, as if never caught.
[[noreturn]] void DieBy(int sig) noexcept {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal whose default is to go on (none of ours): still end
}

}  // namespace

Error SizeProblem(int columns, int rows) {
  if ((columns > 0 && columns < kMinimumColumns) || (rows > 0 && rows < kMinimumRows)) {
    return "lectern: needs a terminal of at least " + std::to_string(kMinimumColumns) + " columns and " +
           std::to_string(kMinimumRows) + " rows (this one has " + std::to_string(columns) + "x" +
           std::to_string(rows) + ")";
  }
  return std::nullopt;
}

Error TerminalProblem(int inFd, int outFd) {
  if (!isatty(inFd) || !isatty(outFd)) return "lectern: standard input and output must be a terminal";
  winsize size{};
  if (ioctl(outFd, TIOCGWINSZ, &size) == 0) return SizeProblem(size.ws_col, size.ws_row);
  return std::nullopt;
}

TerminalGuard::TerminalGuard(Process& process) : process_(process) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  g_guard = this;

  // SA_RESTART: the signal is acted on at the next key wait, so interrupted calls
  // elsewhere may simply go on.
  const struct sigaction ending = EndingAction(&TerminalGuard::OnEndingSignal);
  for (int sig : kEndingSignals) sigaction(sig, &ending, &previous_[sig]);

  // SA_RESETHAND: a crash inside the handler itself ends the process by the default.
  struct sigaction crash {};
  crash.sa_handler = &TerminalGuard::OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int sig : kCrashSignals) sigaction(sig, &crash, &previous_[sig]);

  // The terminal learns the new size when the wake-up reaches its key wait.
  struct sigaction resize {};
  resize.sa_handler = &TerminalGuard::OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, &previous_[SIGWINCH]);

  // A stop asked from outside is taken at the next key wait, with the terminal handed
  // back first; left alone where it was ignored (no job control to come back from).
  struct sigaction stop {};
  sigaction(SIGTSTP, nullptr, &previous_[SIGTSTP]);
  if (previous_[SIGTSTP].sa_handler == SIG_DFL) {
    stop.sa_handler = &TerminalGuard::OnStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnoredSignals) sigaction(sig, &ignore, &previous_[sig]);

  previousTerminate_ = std::set_terminate(&TerminalGuard::OnTerminate);
}

void TerminalGuard::IgnoreInterrupts(bool ignore) {
  const struct sigaction action = EndingAction(ignore ? SIG_IGN : &TerminalGuard::OnEndingSignal);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
}

TerminalGuard::~TerminalGuard() {
  std::set_terminate(previousTerminate_);
  for (int sig : kEndingSignals) sigaction(sig, &previous_[sig], nullptr);
  for (int sig : kCrashSignals) sigaction(sig, &previous_[sig], nullptr);
  for (int sig : kIgnoredSignals) sigaction(sig, &previous_[sig], nullptr);
  sigaction(SIGWINCH, &previous_[SIGWINCH], nullptr);
  sigaction(SIGTSTP, &previous_[SIGTSTP], nullptr);
  g_guard = nullptr;
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

void TerminalGuard::AddEndingSignals(sigset_t& set) {
  for (int sig : kEndingSignals) sigaddset(&set, sig);
}

void TerminalGuard::RemoveEndingSignals(sigset_t& set) {
  for (int sig : kEndingSignals) sigdelset(&set, sig);
}

bool TerminalGuard::AddEmergencyAction(EmergencyAction action, void* context) {
  if (actionCount_ >= kMaxActions) return false;
  actions_[actionCount_] = {action, context};
  actionCount_ = actionCount_ + 1;  // published last: a handler sees only whole entries
  return true;
}

void TerminalGuard::RunEmergencyActions() noexcept {
  for (int i = actionCount_ - 1; i >= 0; --i) actions_[i].action(actions_[i].context);
}

void TerminalGuard::OnEndingSignal(int sig) {
  TerminalGuard* guard = g_guard;
  if (guard == nullptr) DieBy(sig);
  if (guard->pending_ != 0) {
    // Asked twice: the program is not getting to its wait. Stop now.
    if (guard->terminal_) guard->terminal_->EmergencyRestore();
    guard->RunEmergencyActions();
    DieBy(sig);
  }
  guard->pending_ = sig;
  Wake(guard);
}

void TerminalGuard::OnResize(int) {
  if (TerminalGuard* guard = g_guard) {
    guard->resized_ = 1;
    Wake(guard);
  }
}

void TerminalGuard::Wake(TerminalGuard* guard) noexcept {
  const int saved = errno;
  const char byte = 1;
  if (guard->pipe_[1] >= 0) (void)!write(guard->pipe_[1], &byte, 1);
  errno = saved;
}

void TerminalGuard::OnStop(int) {
  if (TerminalGuard* guard = g_guard) {
    guard->stopAsked_ = 1;
    Wake(guard);
  }
}

bool TerminalGuard::TakeStop() {
  if (stopAsked_ == 0) return false;
  stopAsked_ = 0;
  return true;
}

bool TerminalGuard::TakeResize() {
  if (resized_ == 0) return false;
  resized_ = 0;
  return true;
}

void TerminalGuard::OnCrash(int sig) {
  if (TerminalGuard* guard = g_guard) {
    if (guard->terminal_) guard->terminal_->EmergencyRestore();
    guard->RunEmergencyActions();
  }
  DieBy(sig);
}

void TerminalGuard::ActOnSignal() {
  char drain[64];
  while (pipe_[0] >= 0 && read(pipe_[0], drain, sizeof drain) > 0) {
  }
  if (const int sig = pending_; sig != 0) EndBy(sig);
}

void TerminalGuard::HangUp() {
  pending_ = SIGHUP;
  EndBy(SIGHUP);
}

void TerminalGuard::EndBy(int sig) {
  if (terminal_) terminal_->Restore();
  process_.Exits().RunAll();
  std::fflush(nullptr);
  DieBy(sig);
}

void TerminalGuard::OnTerminate() {
  // Not a signal handler: the whole exit chain may run.
  std::string what = "unknown error";
  if (std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  if (TerminalGuard* guard = g_guard) {
    if (guard->terminal_) guard->terminal_->Restore();
    guard->process_.Exits().RunAll();
  }
  std::fprintf(stderr, "lectern: internal error: %s\n", what.c_str());
  std::fflush(nullptr);
  DieBy(SIGABRT);
}

}  // namespace lectern
