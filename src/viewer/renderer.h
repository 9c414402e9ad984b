// The only way manuscript text reaches the screen: one line into one row, or the page.
#pragma once

#include "viewer/viewer.h"

namespace lectern {

// Draws line into row, all 80 columns, decoding the stored bytes straight into text
// memory: offset, indent, phrases, styles, runs, the marked block and the edge marks.
// Lines above TotalLines are blank unless DrawPastEnd is set. Allocates nothing.
void DrawRow(Viewer& viewer, int line, int row);

// Rows 2 to ScreenRows - 1 from TopLine, top to bottom.
void DrawPage(Viewer& viewer);

}  // namespace lectern
