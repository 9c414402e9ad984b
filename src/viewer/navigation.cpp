// Navigation: the position lookups, the one-row scroll and the movement actions.
#include "viewer/navigation.h"

#include <algorithm>

#include "viewer/block.h"
#include "viewer/renderer.h"
#include "viewer/schemes.h"

namespace lectern {

namespace {

// The page shows ScreenRows - 2 lines, so a step of one less keeps one line in view: with 25 rows,
// 23 lines and a step of 22.
int PageStep(const Viewer& viewer) { return viewer.state.ScreenRows - 3; }

// Stores top unchecked, so callers must pass a line the page can start at. UpdateBlock works from
// the new TopLine, and DrawPage colours rows from the range it leaves, hence the order.
void MoveTo(Viewer& viewer, int top) {
  viewer.state.TopLine = static_cast<std::uint16_t>(top);
  UpdateBlock(viewer);
  DrawPage(viewer);
}

}  // namespace

int SectionCount(const Viewer& viewer) {
  return std::min<int>(viewer.manuscript.SectionCount(), static_cast<int>(image::kMaxSections));
}

// k counts from 1 and is passed on unchecked; callers here keep it within 1..SectionCount.
std::uint16_t SectionStart(const Viewer& viewer, int k) { return viewer.manuscript.SectionStart(k); }

int SectionTitleCount(const Viewer& viewer) {
  return std::min<int>(viewer.manuscript.SectionTitleCount(), static_cast<int>(image::kMaxSectionTitles));
}

int SectionTitleWidth(const Viewer& viewer) {
  // Start-up padded every title to the longest, so the first one has the width of all.
  return SectionTitleCount(viewer) > 0 ? static_cast<int>(viewer.manuscript.SectionTitle(1).size()) : 0;
}

std::uint16_t BottomLine(const Viewer& viewer) {
  const int last = viewer.state.TopLine + viewer.state.ScreenRows - 3;
  return static_cast<std::uint16_t>(std::min<int>(last, viewer.state.TotalLines));
}

// A section runs up to the line before the next start, the last one to the end of the text. With
// starts 10, 40 and 90, top 9 gives 0, 39 gives 1 and 90 gives 3.
int CurrentSection(const Viewer& viewer) {
  const int n = SectionCount(viewer);
  const int top = viewer.state.TopLine;
  if (n > 0 && top < SectionStart(viewer, 1)) return 0;
  for (int k = 1; k <= n - 1; ++k)
    if (SectionStart(viewer, k) <= top && top < SectionStart(viewer, k + 1)) return k;
  return n;
}

std::uint16_t CurrentSectionStart(const Viewer& viewer) {
  const int k = CurrentSection(viewer);
  if (k > 0) return SectionStart(viewer, k);
  return SectionCount(viewer) > 0 ? SectionStart(viewer, 1) : 1;
}

std::uint16_t CurrentSectionEnd(const Viewer& viewer) {
  const int n = SectionCount(viewer);
  const int top = viewer.state.TopLine;
  if (n > 0 && top < SectionStart(viewer, 1))
    return n > 1 ? static_cast<std::uint16_t>(SectionStart(viewer, 2) - 1) : viewer.state.TotalLines;
  // The first later start beyond top ends the section: with starts 10, 40 and 90, top 50 gives 89.
  for (int k = 1; k <= n - 1; ++k)
    if (SectionStart(viewer, k + 1) > top) return static_cast<std::uint16_t>(SectionStart(viewer, k + 1) - 1);
  return viewer.state.TotalLines;
}

void ScrollTextArea(Viewer& viewer, Scroll direction) {
  Console& console = viewer.console;
  const int rows = viewer.state.ScreenRows;
  console.SetTextAttr(viewer.scheme.NormalAttr);
  // The window leaves out row 1 and the last row, so the title bar and status line stay put while
  // the text moves.
  console.Window(1, 2, TextMemory::kColumns, rows - 1);
  console.GotoXY(1, 1);
  if (direction == Scroll::kRowsDown)
    console.InsLine();
  else
    console.DelLine();
  // A CGA BIOS scroll turns blinking back on.
  if (viewer.state.CgaDisplay) BlinkOff(viewer, DisplayKind::kCga);
  // Back to the full screen, or later cursor positions would still count from the text window.
  console.Window(1, 1, TextMemory::kColumns, rows);
}

void LineDown(Viewer& viewer) {
  ViewState& state = viewer.state;
  if (BottomLine(viewer) >= state.TotalLines) return;
  ScrollTextArea(viewer, Scroll::kRowsUp);
  ++state.TopLine;
  UpdateBlock(viewer);
  if (state.BlockGrowing)
    DrawPage(viewer);
  else
    DrawRow(viewer, state.TopLine + state.ScreenRows - 3, state.ScreenRows - 1);
}

void LineUp(Viewer& viewer) {
  ViewState& state = viewer.state;
  if (state.TopLine <= 1) return;
  ScrollTextArea(viewer, Scroll::kRowsDown);
  --state.TopLine;
  UpdateBlock(viewer);
  if (state.BlockGrowing)
    DrawPage(viewer);
  else
    DrawRow(viewer, state.TopLine, 2);
}

void PageDown(Viewer& viewer) {
  if (BottomLine(viewer) >= viewer.state.TotalLines) return;
  // The old bottom line becomes the new top. Near the end the page may run past TotalLines, and
  // DrawRow leaves those rows blank.
  MoveTo(viewer, viewer.state.TopLine + PageStep(viewer));
}

void PageUp(Viewer& viewer) {
  const int top = viewer.state.TopLine;
  if (top <= 1) return;
  // Keeps the result at 1 or more: with 25 rows, top 22 goes to 1, and top 23 goes to 23 - 22 = 1.
  MoveTo(viewer, top < viewer.state.ScreenRows - 2 ? 1 : top - PageStep(viewer));
}

void GoToStart(Viewer& viewer) { MoveTo(viewer, 1); }

void GoToEnd(Viewer& viewer) {
  const int total = viewer.state.TotalLines;
  // A text that fits on one page has no later top to go to; the subtraction below could fall under
  // 1.
  if (total <= viewer.state.ScreenRows - 2) return;
  MoveTo(viewer, total - PageStep(viewer));
}

void ShiftLeftOne(Viewer& viewer) {
  // The offset is unsigned, so a step below 0 would wrap to a large shift.
  if (viewer.state.HorizontalOffset == 0) return;
  --viewer.state.HorizontalOffset;
  DrawPage(viewer);
}

void ShiftRightOne(Viewer& viewer) {
  if (viewer.state.HorizontalOffset > image::kLastShiftingOffset) return;
  ++viewer.state.HorizontalOffset;
  DrawPage(viewer);
}

void ShiftLeftEight(Viewer& viewer) {
  std::uint8_t& offset = viewer.state.HorizontalOffset;
  offset = offset >= image::kWideShiftStep ? static_cast<std::uint8_t>(offset - image::kWideShiftStep) : 0;
  DrawPage(viewer);
}

void ShiftRightEight(Viewer& viewer) {
  // The limit is tested before the step, so the offset may end beyond kLastShiftingOffset.
  if (viewer.state.HorizontalOffset > image::kLastShiftingOffset) return;
  viewer.state.HorizontalOffset = static_cast<std::uint8_t>(viewer.state.HorizontalOffset + image::kWideShiftStep);
  DrawPage(viewer);
}

void NextSection(Viewer& viewer) {
  const int n = SectionCount(viewer);
  if (n == 0) return;
  const int k = CurrentSection(viewer);
  if (k < n) MoveTo(viewer, SectionStart(viewer, k + 1));
}

void PreviousSection(Viewer& viewer) {
  ViewState& state = viewer.state;
  int top = state.TopLine;
  if (SectionCount(viewer) <= 1) {
    top = 1;
  } else {
    const std::uint16_t start = CurrentSectionStart(viewer);
    const int j = CurrentSection(viewer);
    // Tested before start is used: CurrentSectionStart gives section 1's start here, which lies
    // below top and would move the reader forward.
    if (j == 0) {
      // Before the first section: back to the lines that precede it, from line 1.
      top = 1;
    } else if (start == top) {
      // From a section's first line the key goes one section back; in section 1 it stays. With
      // starts 10, 40 and 90, top 50 goes to 40, then 10.
      if (j > 1) top = SectionStart(viewer, j - 1);
    } else {
      top = start;
    }
  }
  MoveTo(viewer, top);
}

void SetBookmark(Viewer& viewer) {
  viewer.state.BookmarkLine = viewer.state.TopLine;
  viewer.state.BookmarkOffset = viewer.state.HorizontalOffset;
}

void GoToBookmark(Viewer& viewer) {
  ViewState& state = viewer.state;
  if (state.BookmarkLine == 0) return;
  state.TopLine = state.BookmarkLine;
  state.HorizontalOffset = state.BookmarkOffset;
  DrawPage(viewer);
}

}  // namespace lectern
