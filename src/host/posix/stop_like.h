// Stopping the viewer the way the system stops a program with no handler for a stop
// signal: used where the viewer has handlers of its own (the guard, a launched program's
// job) and still has to stop as its shell expects.
#pragma once

namespace lectern {

// Stops the viewer by sig as if it had no handler for it, and returns when it is
// continued. Where no shell does job control above it (an orphaned process group), the
// system discards the stop and the viewer goes on at once.
void StopLike(int sig);

}  // namespace lectern
