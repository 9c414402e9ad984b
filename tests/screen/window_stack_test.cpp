// Windows over the screen: cells and cursor come back exactly; cell and cursor services.
#include "screen/window_stack.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/rig.h"

namespace lectern {
namespace {

using testing::Rig;

// Copies the whole text memory, characters and attributes, so that the screen before and after a
// window can be compared byte for byte. The tests fill the screen with a pattern, open windows
// over it, disturb cells and cursor, and expect closing to undo it all. Windows nest, so each
// close brings back what lay beneath the latest one. The remaining tests cover the rectangle and
// cursor services.
std::vector<std::uint8_t> Cells(const TextMemory& memory) {
  return {memory.data(), memory.data() + memory.SizeBytes()};
}

// A screen where every cell differs from its neighbours in character and attribute.
void FillPattern(TextMemory& memory) {
  // Characters run from 33 to 122, so none is a blank. Neighbours differ by 7 across and 1 down in
  // the character, and by 1 and 3 in the attribute, so cells restored one column or row off would
  // not match.
  for (int row = 1; row <= memory.Rows(); ++row)
    for (int col = 1; col <= TextMemory::kColumns; ++col)
      memory.SetCell(col, row, static_cast<std::uint8_t>(33 + (col * 7 + row) % 90),
                     static_cast<std::uint8_t>((col + row * 3) & 0xFF));
}

TEST(WindowStack, CloseRestoresEveryCellAndTheCursor) {
  Rig r;
  FillPattern(r.memory);
  r.windows.SetCursorPos(30, 12);
  r.windows.SetCursorShape(6, 7);
  const auto before = Cells(r.memory);

  ASSERT_TRUE(r.windows.OpenWindow(8, 6, 72, 20, 15, 1, 2));
  EXPECT_EQ(r.windows.Depth(), 1);
  EXPECT_EQ(r.windows.ReadChar(8, 6), ' ');
  // The frame's corner is in column 9, not 8: the window keeps a blank column on each side.
  EXPECT_EQ(r.windows.ReadChar(9, 6), 0xC9);
  EXPECT_EQ(r.windows.ReadChar(71, 20), 0xBC);
  // Text, cursor position and cursor shape are all changed while the window is open, so each has
  // to be restored.
  r.screen.WriteAt(10, 10, 0x4E, "inside the window");
  r.windows.SetCursorPos(11, 11);
  r.windows.CursorOff();

  r.windows.CloseWindow();
  EXPECT_EQ(r.windows.Depth(), 0);
  EXPECT_EQ(Cells(r.memory), before);
  EXPECT_EQ(r.bios.CursorColumn(), 30);
  EXPECT_EQ(r.bios.CursorRow(), 12);
  EXPECT_EQ(r.bios.CursorStart(), 6);
  EXPECT_EQ(r.bios.CursorEnd(), 7);

  // Changes the screen after the close, so that a second close that restored the old cells again
  // would be noticed.
  r.screen.WriteAt(1, 1, 0x07, "after");
  const auto later = Cells(r.memory);
  r.windows.CloseWindow();  // nothing open: nothing happens
  EXPECT_EQ(Cells(r.memory), later);
  EXPECT_EQ(r.bios.CursorColumn(), 30);
}

TEST(WindowStack, HiddenCursorStaysHiddenAfterClose) {
  Rig r;
  r.windows.CursorOff();
  EXPECT_EQ(r.bios.CursorStart(), 0x20);
  EXPECT_TRUE(r.bios.CursorHidden());
  ASSERT_TRUE(r.windows.OpenWindow(10, 5, 30, 10, 7, 0, 1));
  // The cursor is shown while the window is open; closing must return to the state found at
  // opening, not to a visible cursor.
  r.windows.CursorOn();
  EXPECT_FALSE(r.bios.CursorHidden());
  r.windows.CloseWindow();
  EXPECT_TRUE(r.bios.CursorHidden());
}

TEST(WindowStack, NestedWindowsCloseInReverseOrderAndTenIsTheLimit) {
  Rig r;
  FillPattern(r.memory);
  const auto before = Cells(r.memory);
  // Each window is three columns right of and one row below the last, so they overlap and only
  // closing from the top down gives the old cells back.
  for (int i = 0; i < WindowStack::kMaxWindows; ++i)
    ASSERT_TRUE(r.windows.OpenWindow(1 + i * 3, 1 + i, 40 + i * 3, 12 + i, 7, i, 1)) << i;
  const auto full = Cells(r.memory);
  EXPECT_FALSE(r.windows.OpenWindow(1, 1, 80, 25, 7, 0, 2));
  EXPECT_EQ(r.windows.Depth(), WindowStack::kMaxWindows);
  EXPECT_EQ(Cells(r.memory), full);  // the refused window drew nothing
  for (int i = 0; i < WindowStack::kMaxWindows; ++i) r.windows.CloseWindow();
  EXPECT_EQ(Cells(r.memory), before);
}

TEST(WindowStack, SaveAndRestoreRectRoundTripRowByRow) {
  Rig r;
  FillPattern(r.memory);
  std::vector<std::uint8_t> saved;
  r.windows.SaveRect(5, 3, 7, 4, saved);
  ASSERT_EQ(saved.size(), 3u * 2u * 2u);
  EXPECT_EQ(saved[0], r.memory.Char(5, 3));
  EXPECT_EQ(saved[1], r.memory.Attr(5, 3));
  // Cells are stored as character then attribute, row by row. Three columns take six bytes, so
  // index 6 starts the second row.
  EXPECT_EQ(saved[6], r.memory.Char(5, 4));
  const auto before = Cells(r.memory);
  r.windows.FillRect(5, 3, 7, 4, 0, 0, 'z');
  r.windows.RestoreRect(5, 3, 7, 4, saved);
  EXPECT_EQ(Cells(r.memory), before);
}

TEST(WindowStack, FillRectAndReadChar) {
  Rig r;
  FillPattern(r.memory);
  r.windows.FillRect(1, 1, 80, 25, 7, 0, ' ');
  // Blanks in 0x07 are all that should remain. The pattern is mostly characters outside the
  // permitted set, so an area left unfilled would show.
  EXPECT_EQ(Snapshot(r.memory, {{0x07, '.'}}).find_first_not_of(" .|\n0123456789"), std::string::npos);
  r.screen.WriteAt(12, 4, 0x7F, "Q");
  EXPECT_EQ(r.windows.ReadChar(12, 4), 'Q');
}

TEST(WindowStack, CursorShapesByDisplay) {
  Rig colour;
  colour.windows.CursorOn();
  EXPECT_EQ(colour.bios.CursorStart(), 6);
  EXPECT_EQ(colour.bios.CursorEnd(), 7);
  Rig mono(DisplayProfile::Monochrome());
  mono.windows.CursorOn();
  EXPECT_EQ(mono.bios.CursorStart(), 12);
  EXPECT_EQ(mono.bios.CursorEnd(), 13);
  mono.windows.CursorOff();
  EXPECT_TRUE(mono.bios.CursorHidden());
  const CursorState hidden = mono.windows.GetCursor();
  EXPECT_EQ(hidden.start, 0);
  EXPECT_EQ(hidden.end, 0);
}

TEST(WindowStack, MoveCursorGoesThroughTheConsoleWindow) {
  Rig r;
  // The console window leaves out row 25 but starts at 1, 1, so its coordinates equal those of the
  // screen.
  r.console.Window(1, 1, 80, 24);
  r.windows.MoveCursor(5, 24);
  EXPECT_EQ(r.windows.CursorColumn(), 5);
  EXPECT_EQ(r.windows.CursorRow(), 24);
  r.windows.MoveCursor(5, 25);  // outside the window: ignored
  EXPECT_EQ(r.windows.CursorRow(), 24);
}

}  // namespace
}  // namespace lectern
