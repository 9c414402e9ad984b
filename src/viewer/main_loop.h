// The key loop: one key, upper-cased, dispatched to one action, then the position
// display refreshed; until a plain Q.
#pragma once

#include <cstdint>

#include "viewer/viewer.h"

namespace lectern {

void MainLoop(Viewer& viewer);

// Runs the action bound to key (already upper-cased and turned into M or R as the loop
// does); keys without an action do nothing.
void DispatchKey(Viewer& viewer, std::uint8_t key, bool extended);

}  // namespace lectern
