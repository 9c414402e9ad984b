/*
 * Gives one signal its default action, sends it to the process itself, then restores mask and
 * handler.
 */
#include "host/posix/stop_like.h"

#include <signal.h>
#include <unistd.h>

namespace lectern {

void StopLike(int sig) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction previous {};
  sigaction(sig, &byDefault, &previous);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, sig);
  // PosixPrograms::Run holds SIGTTOU blocked; left so, it would stay pending without stopping the
  // viewer.
  sigprocmask(SIG_UNBLOCK, &only, &before);
  (void)kill(getpid(), sig);  // delivered before kill returns: stopped here until continued
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &previous, nullptr);
}

}  // namespace lectern
