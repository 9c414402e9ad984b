// Keeps the terminal usable whatever way the process ends: the checks made before the
// terminal is taken, and the signal and uncaught-error handling that hands it back.
#pragma once

#include <csignal>
#include <exception>
#include <string>

#include "pc/process.h"
#include "pc/terminal.h"
#include "text/error.h"

namespace lectern {

// Why the viewer cannot run on these descriptors (not terminals, a screen too small),
// as the one line to show on standard error; none when it can.
[[nodiscard]] Error TerminalProblem(int inFd, int outFd);
// The same for a size already known (a size of 0 is unknown and passes).
[[nodiscard]] Error SizeProblem(int columns, int rows);

// One per process. Ending signals (SIGTERM, SIGHUP, SIGQUIT, SIGINT) are noted and
// acted on at the next wait for a key, from normal context: the exit chain runs (the
// terminal's restore is in it), then the process ends by the same signal. A second one
// while the first is pending ends the process at once after an emergency restore.
// Crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) restore the terminal with
// async-signal-safe calls only and end by the signal. An uncaught C++ exception runs
// the exit chain, says what it was, and aborts. SIGPIPE and SIGXFSZ are ignored: a
// write to a closed pipe or past the file-size limit fails, and the writer reports it.
class TerminalGuard {
 public:
  explicit TerminalGuard(Process& process);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // The terminal the crash handlers restore; nullptr for none.
  void Protect(Terminal* terminal) { terminal_ = terminal; }

  // Readable when an ending signal has come; the terminal's key wait watches it.
  int WakeFd() const { return pipe_[0]; }
  // From normal context: ends the process if an ending signal has come.
  void ActOnSignal();
  // The ending signal that has come and not been acted on yet, 0 for none (a wait for a
  // child program looks, to hand the signal on before the viewer ends).
  int PendingSignal() const { return pending_; }
  // Adds the ending signals to set, or takes them out (to hold them back around such a
  // look, and let them in while it sleeps).
  static void AddEndingSignals(sigset_t& set);
  static void RemoveEndingSignals(sigset_t& set);
  // Whether the terminal window was resized (SIGWINCH, which also wakes WakeFd) since
  // the last call.
  bool TakeResize();
  // Whether the viewer was asked to stop as a job (SIGTSTP from outside: Ctrl-Z is a key
  // of its own), which also wakes WakeFd, since the last call. The terminal is handed
  // back before the stop and taken again after it.
  bool TakeStop();
  // The terminal's input has ended: the same as a hang-up.
  [[noreturn]] void HangUp();

  // While a child program runs in the foreground, Ctrl-C and Ctrl-\ belong to it: the
  // viewer ignores SIGINT and SIGQUIT. (A child inherits ignored signals: spawn it with
  // both set back to the default.)
  void IgnoreInterrupts(bool ignore);

  // Cleanup that must happen even after a crash (deleting a swap file): called from
  // signal handlers, so it may only make async-signal-safe calls. At most kMaxActions.
  static constexpr int kMaxActions = 4;
  using EmergencyAction = void (*)(void* context) noexcept;
  bool AddEmergencyAction(EmergencyAction action, void* context);

 private:
  static void OnEndingSignal(int sig);
  static void OnResize(int sig);
  static void OnStop(int sig);
  static void Wake(TerminalGuard* guard) noexcept;
  static void OnCrash(int sig);
  [[noreturn]] static void OnTerminate();
  void RunEmergencyActions() noexcept;
  [[noreturn]] void EndBy(int sig);

  Process& process_;
  Terminal* terminal_ = nullptr;
  volatile std::sig_atomic_t pending_ = 0;  // the ending signal that came, 0 for none
  volatile std::sig_atomic_t resized_ = 0;
  volatile std::sig_atomic_t stopAsked_ = 0;
  int pipe_[2] = {-1, -1};
  struct Action {
    EmergencyAction action;
    void* context;
  };
  Action actions_[kMaxActions] = {};
  volatile std::sig_atomic_t actionCount_ = 0;
  struct sigaction previous_[NSIG] = {};
  std::terminate_handler previousTerminate_ = nullptr;
};

}  // namespace lectern
