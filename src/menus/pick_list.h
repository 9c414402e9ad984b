// The pick list: the section titles as a full-screen list of one, two or three columns
// under the band that carries the document's title lines, with a selection bar that the
// cursor keys move.
#pragma once

#include <cstdint>

#include "text/short_string.h"
#include "viewer/viewer.h"

namespace lectern {

// The section menu's state for the run: the entry selected, kept from one opening to the
// next, and the width every entry has. Start-up sets both.
struct MenuState {
  std::uint8_t MenuSelection = 0;
  std::uint8_t MenuItemWidth = 0;
};

// The colours the main menu hands to the pick list.
struct MenuColours {
  std::uint8_t foreground = 15;
  std::uint8_t background = 0;
  std::uint8_t selection = 0x70;  // attribute of the selected entry
};

// Where the entries stand. Worked out from the number of titles and their width only;
// the rows do not depend on the screen's height (PickList moves the longest lists up
// one row on a screen of 24 rows, to keep them above the prompt).
struct PickLayout {
  int columns = 1;
  int x1 = 0, x2 = 0, x3 = 0;  // first screen column of each list column
  int top = 0;                 // the row just above the first entry of every list column
  int j = 0;                   // entries in list column 1
  int k = 0;                   // the last entry of list column 2 (three columns)
};

struct EntryPosition {
  int column = 0;
  int row = 0;
};

// The layout for n titles of width itemWidth (n 1..56, width 0..40).
[[nodiscard]] PickLayout WorkOutLayout(int n, int itemWidth);
// Screen position of entry i (1..n).
[[nodiscard]] EntryPosition EntryAt(const PickLayout& layout, int i);
// The selection after the Left or Right key from entry s of n.
[[nodiscard]] int MoveLeft(const PickLayout& layout, int s, int n);
[[nodiscard]] int MoveRight(const PickLayout& layout, int s, int n);

// The shading beside the title band: side 1 the left one (20 characters, light at the
// screen edge), side 2 the right one (19). The tens of menuStyle choose the pattern.
enum class ShadeSide : std::uint8_t { kLeft = 1, kRight = 2 };
[[nodiscard]] ShortString ShadeString(std::uint8_t menuStyle, ShadeSide side);

// Shows the list and returns when the reader accepts (PromptKey 0) or cancels (27); the
// entry is in menu.MenuSelection. Quitting shuts the viewer down and ends the process
// with exit code 0 without returning.
void PickList(Viewer& viewer, MenuState& menu, const MenuColours& colours);

}  // namespace lectern
