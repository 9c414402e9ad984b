// The viewer following its terminal's size: a new height between keys, a resize during
// a modal action taken when it ends, and the notice below the smallest screen.
#include "viewer/resize.h"

#include <gtest/gtest.h>

#include "pc/terminal.h"
#include "support/viewer_rig.h"

namespace lectern {
namespace {

using testing::Document;
using testing::LoopEnd;
using testing::NumberedLines;
using testing::ViewerRig;

const PcKey kDown = Extended(scan::kDown), kPgDn = Extended(scan::kPgDn), kEnd = Extended(scan::kEnd);
const PcKey kRight = Extended(scan::kRight), kEscKey = Plain(plain::kEsc);

// Whether the text rows of the rig's screen show lines top.. (blank past the last line).
void ExpectPage(ViewerRig& rig, int top, int total) {
  const int rows = rig.state().ScreenRows;
  for (int row = 2; row <= rows - 1; ++row) {
    const int line = top + row - 2;
    EXPECT_EQ(rig.Text(row), line <= total ? "Line " + std::to_string(line) : "") << "row " << row;
  }
}

TEST(Resize, NewHeightKeepsThePositionWhereTheLastPageStaysFull) {
  struct Case {
    const char* name;
    std::vector<PcKey> before;  // keys at 80x25
    int rows;                   // the new height
    int top;                    // TopLine after the resize
  };
  const Case cases[] = {
      {"taller at the start", {}, 50, 1},
      {"taller in the middle", {kPgDn, kPgDn}, 50, 45},
      {"taller at the end: the last page fills again", {kEnd}, 50, 53},
      {"shorter at the end keeps the top line", {kEnd}, 24, 78},
      {"shorter in the middle", {kPgDn}, 30, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerRig rig(Document(NumberedLines(100)));
    rig.Start();
    rig.terminal.PushKeys({kRight, Plain('S')});
    for (PcKey key : c.before) rig.terminal.PushKey(key);
    rig.terminal.PushResize(c.rows, 80);
    EXPECT_EQ(rig.Press({}), LoopEnd::kKeysUsedUp);
    EXPECT_EQ(rig.state().ScreenRows, c.rows);
    EXPECT_EQ(rig.memory().Rows(), c.rows);
    EXPECT_EQ(rig.state().TopLine, c.top);
    EXPECT_EQ(rig.state().HorizontalOffset, 1);
    EXPECT_EQ(rig.state().BookmarkLine, 1);
    EXPECT_NE(rig.Text(c.rows).find("<Q>uit"), std::string::npos) << rig.Row(c.rows);
    // Shifted by one column, "Line 7" loses its L, and the row's first cell is the mark.
    EXPECT_EQ(rig.Text(2).substr(1), "ne " + std::to_string(c.top));
  }
}

TEST(Resize, TallerAndBackGivesTheSameScreen) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  rig.Press({kPgDn});
  const std::string before = Snapshot(rig.memory());
  rig.terminal.PushResize(50, 80);
  rig.Press({});
  ExpectPage(rig, 23, 100);
  rig.terminal.PushResize(25, 80);
  rig.Press({});
  EXPECT_EQ(Snapshot(rig.memory()), before);
}

TEST(Resize, GrowingBlockFollowsTheNewBottomLine) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  rig.terminal.PushKeys({Plain('B'), kDown});
  rig.terminal.PushResize(40, 80);
  rig.Press({});
  const ViewState& s = rig.state();
  EXPECT_TRUE(s.BlockShown && s.BlockGrowing);
  EXPECT_EQ(s.BlockAnchor, 23);
  EXPECT_EQ(s.BlockFirst, 23);
  EXPECT_EQ(s.BlockLast, 2 + 37);  // the bottom line of 38 text rows from line 2
  // Marked rows are drawn in the mark attribute down to the new bottom.
  EXPECT_EQ(rig.memory().Attr(1, 39), rig.viewer.scheme.MarkAttr);
  EXPECT_EQ(rig.memory().Attr(1, 20), rig.viewer.scheme.NormalAttr);
}

TEST(Resize, DuringTheQuitQuestionTakesEffectWhenItEnds) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  rig.terminal.PushKey(kEscKey);
  rig.terminal.PushResize(40, 80);
  rig.terminal.PushKey(Plain('N'));
  rig.Press({});
  EXPECT_EQ(rig.state().ScreenRows, 40);
  EXPECT_NE(rig.Text(40).find("<Q>uit"), std::string::npos) << rig.Row(40);
  ExpectPage(rig, 1, 100);
}

TEST(Resize, DuringAFindPromptKeepsTheTypedText) {
  // Lines 1..100, "Line 77" the only one with 77 in it.
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  rig.terminal.PushKeys({Plain('F'), Plain('e'), Plain(' '), Plain('7')});
  rig.terminal.PushResize(40, 80);
  rig.terminal.PushKeys({Plain('7'), Plain(plain::kEnter), Plain(plain::kEnter)});  // the text, then global
  rig.Press({});
  EXPECT_EQ(rig.commands.find->SearchText.str(), "e 77");
  EXPECT_EQ(rig.state().ScreenRows, 40);
  EXPECT_NE(rig.Text(40).find("<Q>uit"), std::string::npos) << rig.Row(40);
  // The found line is on the screen of the new height.
  const int top = rig.state().TopLine;
  EXPECT_LE(top, 77);
  EXPECT_GE(top + 37, 77);
}

// The last presentation made while the screen still had its old height, that is while
// an action that a resize came in the middle of waited for a key: what text memory
// held, how many rows the terminal showed, and the cursor.
struct Shown {
  std::vector<std::string> memory;  // every row of text memory
  int rows = 0;                     // the terminal's rows
  CursorView cursor;
  const std::string& Row(int row) const { return memory.at(static_cast<std::size_t>(row - 1)); }
  // The row without its trailing blanks.
  std::string Text(int row) const {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};
void RecordShown(ViewerRig& rig, Shown& shown) {
  rig.terminal.OnPresent([&rig, &shown](const TextMemory& memory) {
    if (memory.Rows() == rig.terminal.Rows()) return;
    shown.memory.clear();
    for (int r = 1; r <= memory.Rows(); ++r) shown.memory.push_back(ScreenRowText(memory, r));
    shown.rows = rig.terminal.Rows();
    shown.cursor = rig.terminal.LastCursor();
  });
}

// A terminal made shorter while a question, message or prompt waits shows it again on
// its new bottom row, typed text and cursor with it; the text above stays as it was
// until the action ends and the screen takes the new height.
TEST(Resize, ShorterDuringAQuestionShowsItOnTheNewBottomRow) {
  struct Case {
    const char* name;
    std::vector<PcKey> before, after;  // keys before and after the resize
    int rows;                          // the new height
    std::string bottom;                // the start of the new bottom row
    int cursorColumn;                  // 0: hidden
    std::vector<PcKey> finish;         // the keys that end the action
  };
  const std::string quit = "  Quit? (Y/N) Y  ";
  const Case cases[] = {
      {"the quit question", {kEscKey}, {}, 25, quit, 15, {Plain('N')}},
      {"a key that is not an answer changes nothing", {kEscKey}, {Plain('x')}, 25, quit, 15, {Plain('N')}},
      {"below the smallest screen", {kEscKey}, {}, 20, quit, 15, {Plain('N')}},
      {"the typed text of a prompt",
       {Plain('F'), Plain('a'), Plain('b')},
       {Plain('c')},
       25,
       " Text to find: abc",
       19,
       {kEscKey}},
      {"a message", {Extended(scan::kF1)}, {}, 25, "  Cannot find HELP.DOC.  Press any key.  ", 0, {Plain(' ')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerRig rig(Document(NumberedLines(100)), {.rows = 40});
    rig.Start();
    Shown shown;
    RecordShown(rig, shown);
    for (PcKey key : c.before) rig.terminal.PushKey(key);
    rig.terminal.PushResize(c.rows, 80);
    for (PcKey key : c.after) rig.terminal.PushKey(key);
    for (PcKey key : c.finish) rig.terminal.PushKey(key);
    EXPECT_EQ(rig.Press({}), LoopEnd::kKeysUsedUp);

    // While it waited: the question on the terminal's bottom row, the text above it.
    ASSERT_EQ(shown.rows, c.rows);
    EXPECT_EQ(shown.Row(c.rows).substr(0, c.bottom.size()), c.bottom);
    for (int r = 2; r < c.rows; ++r) EXPECT_EQ(shown.Text(r), "Line " + std::to_string(r - 1)) << "row " << r;
    EXPECT_EQ(shown.cursor.visible, c.cursorColumn != 0);
    if (c.cursorColumn != 0) {
      EXPECT_EQ(shown.cursor.row, c.rows);
      EXPECT_EQ(shown.cursor.col, c.cursorColumn);
    }
    // The question itself still stood in the screen's row 40.
    EXPECT_EQ(shown.Row(40).substr(0, c.bottom.size()), c.bottom);

    // Answered, the action ended and the screen took the new height.
    EXPECT_EQ(rig.terminal.KeysLeft(), 0u);
    EXPECT_EQ(rig.memory().Rows(), c.rows);
    if (c.rows >= kMinimumRows) {
      EXPECT_NE(rig.Text(c.rows).find("<Q>uit"), std::string::npos) << rig.Row(c.rows);
      ExpectPage(rig, 1, 100);
    } else {
      EXPECT_NE(rig.Row((c.rows + 1) / 2).find("Lectern needs at least 80x24"), std::string::npos);
    }
  }
}

TEST(Resize, TheBottomRowFollowsEachNewHeightAndLeavesNothingBehind) {
  ViewerRig rig(Document(NumberedLines(100)), {.rows = 40});
  rig.Start();
  Shown shown;
  RecordShown(rig, shown);
  rig.terminal.PushKeys({Plain('F'), Plain('a')});
  rig.terminal.PushResize(30, 80);
  rig.terminal.PushKey(Plain('b'));
  rig.terminal.PushResize(25, 80);
  rig.terminal.PushKey(Plain('c'));
  EXPECT_EQ(rig.Press({}), LoopEnd::kKeysUsedUp);
  ASSERT_EQ(shown.rows, 25);
  EXPECT_EQ(shown.Row(25).substr(0, 18), " Text to find: abc");
  EXPECT_EQ(shown.Text(30), "Line 29") << "the row the first copy covered is back";

  // Made tall enough again, the bottom row shows where it stands and the text comes back.
  ViewerRig again(Document(NumberedLines(100)), {.rows = 40});
  again.Start();
  std::vector<std::string> tall;
  CursorView cursor;
  again.terminal.OnPresent([&](const TextMemory& memory) {
    if (again.terminal.Rows() != 40) return;
    tall.clear();
    for (int r = 1; r <= memory.Rows(); ++r) tall.push_back(ScreenRowText(memory, r));
    cursor = again.terminal.LastCursor();
  });
  again.terminal.PushKeys({Plain('F'), Plain('a')});
  again.terminal.PushResize(25, 80);
  again.terminal.PushKey(Plain('b'));
  again.terminal.PushResize(40, 80);
  again.terminal.PushKey(Plain('c'));
  EXPECT_EQ(again.Press({}), LoopEnd::kKeysUsedUp);
  ASSERT_EQ(tall.size(), 40u);
  EXPECT_EQ(tall[24].substr(0, 8), "Line 24 ");
  EXPECT_EQ(tall[39].substr(0, 18), " Text to find: abc");
  EXPECT_EQ(cursor.row, 40);
  EXPECT_EQ(cursor.col, 19);
}

TEST(Resize, TooSmallShowsOneNoticeAndComesBackAsItWas) {
  struct Case {
    int rows, columns;
    std::string notice;
  };
  const Case cases[] = {
      {20, 80, "Lectern needs at least 80x24: this terminal is 80x20"},
      {30, 70, "Lectern needs at least 80x24: this terminal is 70x30"},
      {1, 10, "Lectern needs at least 80x24: this terminal is 10x1"},  // from column 1, cut by the terminal
  };
  for (const Case& c : cases) {
    ViewerRig rig(Document(NumberedLines(100)));
    rig.Start();
    rig.Press({kPgDn});
    const std::string before = Snapshot(rig.memory());
    // Keys other than q do nothing while the notice shows.
    rig.terminal.PushResize(c.rows, c.columns);
    rig.terminal.PushKeys({kPgDn, Plain('B'), kEscKey});
    rig.Press({});
    EXPECT_EQ(rig.memory().Rows(), c.rows);
    const int row = (c.rows + 1) / 2;
    EXPECT_NE(rig.Row(row).find(c.notice), std::string::npos) << rig.Row(row);
    for (int r = 1; r <= c.rows; ++r)
      if (r != row) {
        EXPECT_EQ(rig.Text(r), "") << "row " << r;
      }
    rig.terminal.PushResize(25, 80);
    rig.Press({});
    EXPECT_EQ(Snapshot(rig.memory()), before);
    EXPECT_EQ(rig.state().TopLine, 23);
    EXPECT_FALSE(rig.state().BlockShown);
  }
}

TEST(Resize, QQuitsFromTheNotice) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.terminal.PushResize(20, 80);
  EXPECT_EQ(rig.RunToEnd({Extended(scan::kPgDn), Plain('q')}), 0);
}

}  // namespace
}  // namespace lectern
