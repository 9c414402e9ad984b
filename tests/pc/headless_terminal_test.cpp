// The scripted terminal's waits, and the snapshot format the screen tests compare.
#include "support/headless_terminal.h"

#include <gtest/gtest.h>

namespace lectern {
namespace {

// Pins down two things: a script that has run dry throws at a real wait instead of hanging the
// test, and a snapshot lays each row out as 80 cells between bars.
TEST(HeadlessTerminal, LookingFindsNothingButWaitingOnAnEmptyScriptFails) {
  HeadlessTerminal terminal;
  EXPECT_FALSE(terminal.WaitKey(0));
  EXPECT_THROW(terminal.WaitKey(250), KeysExhausted);
  EXPECT_THROW(terminal.WaitKey(-1), KeysExhausted);
  terminal.PushText("ab");
  EXPECT_TRUE(terminal.WaitKey(-1));
  EXPECT_EQ(terminal.TakeKey(), Plain('a'));
  EXPECT_EQ(terminal.KeysLeft(), 1u);
}

TEST(Snapshot, ShowsGlyphsAndAttributeLetters) {
  TextMemory memory(3);
  memory.SetCell(1, 2, 0xC9, 0x1F);
  memory.SetCell(2, 2, 'A', 0x1F);
  memory.SetCell(3, 2, 0, 0x70);
  const std::string blank(80, ' ');
  EXPECT_EQ(Snapshot(memory, {}, 2, 2), " 2|╔A" + std::string(78, ' ') + "|\n");
  // A legend adds a second line under each row, with one letter per cell for its attribute. 0x70
  // is not in this legend, so column 3 shows a question mark and the 77 cells after it show dots.
  EXPECT_EQ(Snapshot(memory, {{0x07, '.'}, {0x1F, 'B'}}, 2, 3), " 2|╔A" + std::string(78, ' ') + "|\n" + "  |BB?" +
                                                                    std::string(77, '.') + "|\n" + " 3|" + blank +
                                                                    "|\n" + "  |" + std::string(80, '.') + "|\n");
  EXPECT_EQ(Snapshot(memory), " 1|" + blank + "|\n 2|╔A" + std::string(78, ' ') + "|\n 3|" + blank + "|\n");
}

}  // namespace
}  // namespace lectern
