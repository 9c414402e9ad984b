// Start-up, shutdown and the quit question.
#pragma once

#include "viewer/viewer.h"

namespace lectern {

// The display part of start-up, run again after a launched program returns: text mode,
// ScreenRows, DisplayClass, blinking off, cursor hidden.
void SetUpDisplay(Viewer& viewer);
// The viewer's screen after something else had the display (a launched program, a
// change of the terminal's size): the display set up again, the top line kept (on a
// new number of rows, where those rows allow it: the last page then stays full), a
// growing block following the new bottom line, then the bars and the page redrawn.
void ReturnToDisplay(Viewer& viewer);
// Everything from the saved attribute to the first screen. The command line's scheme
// number is taken when it is one; the entry has refused any other before this.
void Startup(Viewer& viewer);
// Blinking back on, cursor shown, the screen cleared in the attribute found at start.
void Shutdown(Viewer& viewer);
// "  Quit? (Y/N) Y  ": Enter or Y shuts down and ends the process with exit code 0;
// Esc or N restores the status line and leaves the answer in LastKey.
void QuitQuestion(Viewer& viewer);

// Startup, MainLoop, Shutdown, then the end of the process with exit code 0.
[[noreturn]] void Run(Viewer& viewer);

}  // namespace lectern
