// Marking a block of whole lines: B fixes one end at the bottom line of the page, the
// other end follows the bottom line until the output scope question freezes it.
#pragma once

#include "viewer/viewer.h"

namespace lectern {

// The B key: drops a shown block, or starts one at the bottom line; redraws the page.
void ToggleBlock(Viewer& viewer);
// Recomputes a growing block from its anchor and the bottom line. Moves call it after
// they change TopLine and before they draw.
void UpdateBlock(Viewer& viewer);

}  // namespace lectern
