// Launch lines: "[X", options, ":", the command and "]" at the start of a line. X runs
// the one on the page, or lets the reader pick among several with a bar; the viewer
// steps aside for the program and comes back to the same page, or shows why the
// program did not run.
#pragma once

#include "launcher/program_lookup.h"
#include "text/short_string.h"
#include "viewer/viewer.h"

namespace lectern {

struct LaunchRequest {
  ShortString name;        // upper-cased
  ShortString parameters;  // in their own case, leading blanks removed, trailing kept
  bool NoPause = false;    // "-P": back without waiting for a key after a run
  bool NoSwap = false;     // "-S": run beside the viewer, without swapping it out
};

// The selection prompt: exactly the status line's 80 columns.
inline constexpr char kSelectPrompt[] =
    " Select program to execute with arrow keys, Press Enter or X to execute, or Esc ";
inline constexpr char kReturnPrompt[] = "Press any key to return to text viewer";

// The launcher's state for the whole run.
struct Launcher {
  Launcher(Process& process, Clock& clock, ProgramExec* programs, std::uint32_t heapTop)
      : lookup(process, clock, programs, heapTop) {}
  ProgramLookup lookup;
  LaunchRequest request;
};

// A plain (not run) line whose text starts with "[X". Lines past the end never are.
bool IsLaunchLine(const Viewer& viewer, int line);
// The parts of a launch line's text. A line without ":" has an empty command, and one
// without "]" after the command's first character runs to the line's end.
LaunchRequest ParseLaunchLine(const ShortString& text);
// The action of X: runs the page's launch line, or the one the reader picks; returns
// with the bars and the page drawn again.
void ChooseProgram(Viewer& viewer, Launcher& launcher);
// Runs a launch line's program with the display handed over, and takes it back
// (with a message when the program did not run). The caller redraws the page.
void RunLaunchLine(Viewer& viewer, Launcher& launcher, const ShortString& text);

// Puts ChooseProgram into the viewer's hook, with a swap engine over the viewer's
// conventional memory connected to the program lookup's hooks.
void InstallLauncher(Viewer& viewer);

}  // namespace lectern
