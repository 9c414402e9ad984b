// Start-up, shutdown and the quit question.
#pragma once

#include "viewer/viewer.h"

namespace lectern {

// The display part of start-up, run again after a launched program returns: text mode,
// ScreenRows, DisplayClass, blinking off, cursor hidden.
void SetUpDisplay(Viewer& viewer);
// The display set up again and the screen redrawn, after the screen changed under the
// viewer (a launched program returned, the terminal was resized): SetUpDisplay, the top
// line kept where the new height allows (the last page stays full), the growing block
// following the new bottom line, then the bars and the page.
void SetUpScreenAgain(Viewer& viewer);
// Everything from the saved attribute to the first screen. A bad command-line scheme
// ends the process here with "Valid colours 0..18" and exit code 0.
void Startup(Viewer& viewer);
// Blinking back on, cursor shown, the screen cleared in the attribute found at start.
void Shutdown(Viewer& viewer);
// "  Quit? (Y/N) Y  ": Enter or Y shuts down and ends the process with exit code 0;
// Esc or N restores the status line and leaves the answer in LastKey.
void QuitQuestion(Viewer& viewer);

// Startup, MainLoop, Shutdown, then the end of the process with exit code 0.
[[noreturn]] void Run(Viewer& viewer);

}  // namespace lectern
