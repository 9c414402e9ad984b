// The key loop: one key, upper-cased, dispatched to one action, then the position
// display refreshed; until a plain Q.
#pragma once

#include <cstdint>

#include "pc/keys.h"
#include "viewer/viewer.h"

namespace lectern {

void MainLoop(Viewer& viewer);

// Runs the action bound to key (already upper-cased and turned into M or R as the loop
// does); keys without an action do nothing.
void DispatchKey(Viewer& viewer, std::uint8_t key, bool extended);

// Whether the viewer reads key anywhere: in the main loop's tables (extended codes
// folded by the loop's upper-casing, so Alt-F1 reads as Up), in its questions and line
// editor (typed characters, Backspace, Enter, Esc, Ins and the cursor keys), or in its
// menu. A page leaves every other key to the browser.
bool ViewerReadsKey(PcKey key);

}  // namespace lectern
