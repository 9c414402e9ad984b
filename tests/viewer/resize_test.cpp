// The viewer following its terminal's size: a new height between keys, a resize during
// a modal action taken when it ends, and the notice below the smallest screen.
#include "viewer/resize.h"

#include <gtest/gtest.h>

#include "support/viewer_rig.h"

namespace lectern {
namespace {

using testing::Document;
using testing::LoopEnd;
using testing::NumberedLines;
using testing::ViewerRig;

const PcKey kDown = Extended(scan::kDown), kPgDn = Extended(scan::kPgDn), kEnd = Extended(scan::kEnd);
const PcKey kRight = Extended(scan::kRight), kEsc = Plain(27);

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
  rig.terminal.PushKey(kEsc);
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
  rig.terminal.PushKeys({Plain('7'), Plain(13), Plain(13)});  // the text, then global
  rig.Press({});
  EXPECT_EQ(rig.viewer.find.SearchText.str(), "e 77");
  EXPECT_EQ(rig.state().ScreenRows, 40);
  EXPECT_NE(rig.Text(40).find("<Q>uit"), std::string::npos) << rig.Row(40);
  // The found line is on the screen of the new height.
  const int top = rig.state().TopLine;
  EXPECT_LE(top, 77);
  EXPECT_GE(top + 37, 77);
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
    rig.terminal.PushKeys({kPgDn, Plain('B'), kEsc});
    rig.Press({});
    EXPECT_EQ(rig.memory().Rows(), c.rows);
    const int row = (c.rows + 1) / 2;
    EXPECT_NE(rig.Row(row).find(c.notice), std::string::npos) << rig.Row(row);
    for (int r = 1; r <= c.rows; ++r)
      if (r != row) EXPECT_EQ(rig.Text(r), "") << "row " << r;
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
