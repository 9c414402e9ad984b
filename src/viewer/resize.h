// Following the terminal's size: a new height becomes ScreenRows between keys; a
// terminal below the smallest screen shows one notice until it is large enough again.
#pragma once

#include "viewer/viewer.h"

namespace lectern {

// The terminal's size no longer fits the screen the viewer drew: another height, or too
// few columns.
bool TerminalSizeChanged(Viewer& viewer);

// Takes the terminal's size: a screen of its height with the position, marks and
// bookmark kept. Below 80x24 it shows "Lectern needs at least 80x24: this terminal is
// WxH" and takes no key but q (quit) and Ctrl-C until the terminal is large enough.
void FollowTerminalSize(Viewer& viewer);

}  // namespace lectern
