// The only way manuscript text reaches the screen: one line into one row, or the page.
#pragma once

#include <array>

#include "viewer/viewer.h"

namespace lectern {

// What a row is drawn with besides the line: the page's rows take the reader's offset
// and leave the lines after TotalLines blank; the menu's backdrop, stored after the
// text, is drawn unshifted and past the end.
struct RowOptions {
  std::uint8_t HorizontalOffset = 0;  // columns shifted to the left
  bool DrawPastEnd = false;           // lines after TotalLines show their stored bytes
};
// The options of a row of the page: the view's HorizontalOffset, nothing past the end.
[[nodiscard]] RowOptions PageRow(const Viewer& viewer);

// Draws line into row, all 80 columns, decoding the stored bytes straight into text
// memory: offset, indent, phrases, styles, runs, the marked block and the edge marks.
// Lines above TotalLines are blank unless options.DrawPastEnd. Allocates nothing.
void DrawRow(Viewer& viewer, int line, int row, const RowOptions& options);
// A row of the page: DrawRow with PageRow(viewer).
void DrawRow(Viewer& viewer, int line, int row);

// For columns 1..80 (index 0 unused): the position (0-based) in the line's plain text,
// LineText(line, false), of the character that DrawRow shows there with the present
// offset, or -1 where the row shows no character of the line (indent, blanks, the edge
// marks). Laid out by the same code as DrawRow; nothing is drawn.
using RowTextPositions = std::array<int, TextMemory::kColumns + 1>;
RowTextPositions TextPositionsOfRow(Viewer& viewer, int line);

// Rows 2 to ScreenRows - 1 from TopLine, top to bottom.
void DrawPage(Viewer& viewer);

}  // namespace lectern
