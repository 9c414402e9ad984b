// Moving over the manuscript: lines, pages, start and end, sideways, sections and the
// bookmark; and the lookups that tell other commands where the reader is.
#pragma once

#include <cstdint>

#include "viewer/viewer.h"

namespace lectern {

// The section table as the header gives it, its count kept within the table.
int SectionCount(const Viewer& viewer);
std::uint16_t SectionStart(const Viewer& viewer, int k);
// Section titles in use, kept within the header's 56.
int SectionTitleCount(const Viewer& viewer);
// The width that start-up gave every section title (the longest one's): 0 without titles.
[[nodiscard]] int SectionTitleWidth(const Viewer& viewer);

// The last manuscript line on the page.
[[nodiscard]] std::uint16_t BottomLine(const Viewer& viewer);
// The number of the section that holds TopLine: 0 before the first section (and when
// there are none).
[[nodiscard]] int CurrentSection(const Viewer& viewer);
// First line of that section; a top line before the first section counts with the first.
[[nodiscard]] std::uint16_t CurrentSectionStart(const Viewer& viewer);
// Last line of that section.
[[nodiscard]] std::uint16_t CurrentSectionEnd(const Viewer& viewer);

// Which way ScrollTextArea moves the rows of the text area.
enum class Scroll : std::uint8_t { kRowsDown, kRowsUp };

// Moves the text area one row (kRowsDown empties row 2, kRowsUp row ScreenRows - 1)
// through the console's window, so the terminal gets a scroll instead of a redraw.
void ScrollTextArea(Viewer& viewer, Scroll direction);

void LineDown(Viewer& viewer);
void LineUp(Viewer& viewer);
void PageDown(Viewer& viewer);
void PageUp(Viewer& viewer);
void GoToStart(Viewer& viewer);
void GoToEnd(Viewer& viewer);
void ShiftLeftOne(Viewer& viewer);
void ShiftRightOne(Viewer& viewer);
void ShiftLeftEight(Viewer& viewer);
void ShiftRightEight(Viewer& viewer);
void NextSection(Viewer& viewer);
void PreviousSection(Viewer& viewer);
void SetBookmark(Viewer& viewer);
void GoToBookmark(Viewer& viewer);

}  // namespace lectern
