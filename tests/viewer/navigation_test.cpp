// Moving over the manuscript: pages, ends, sideways shifts, sections, the bookmark and
// the one-row scrolls.
#include "viewer/navigation.h"

#include <gtest/gtest.h>

#include "support/viewer_rig.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using testing::Document;
using testing::NumberedLines;
using testing::ViewerRig;

const PcKey kDown = Extended(scan::kDown), kUp = Extended(scan::kUp), kPgDn = Extended(scan::kPgDn),
            kPgUp = Extended(scan::kPgUp), kHome = Extended(scan::kHome), kEnd = Extended(scan::kEnd),
            kRight = Extended(scan::kRight), kLeft = Extended(scan::kLeft), kDel = Extended(scan::kDel);

// The expected row text, so it has to match what NumberedLines puts on line n. Tests compare it
// with a screen row to learn which line is drawn there.
std::string LineText(int n) { return "Line " + std::to_string(n); }

// Row 1 and the bottom row hold the bars, so textRows is rows - 2, and step is one less again: 25
// rows give 23 text rows and a step of 22.
struct PageCase {
  int rows;
  int textRows;
  int step;
};

class PageSteps : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageSteps, PageDownAndUpMoveByOneLessThanTheTextArea) {
  const PageCase c = GetParam();
  ViewerRig rig(Document(NumberedLines(1000)), {.rows = c.rows});
  rig.Start();
  EXPECT_EQ(rig.state().ScreenRows, c.rows);
  EXPECT_EQ(rig.Text(c.rows - 1), LineText(c.textRows));
  rig.Press({kPgDn});
  EXPECT_EQ(rig.state().TopLine, 1 + c.step);
  // One line of overlap: the old bottom line is the new top line.
  EXPECT_EQ(rig.Text(2), LineText(c.textRows));
  // On 25 rows the top is now 23, so the last text row shows 1 + 22 + 23 - 1 = 45.
  EXPECT_EQ(rig.Text(c.rows - 1), LineText(1 + c.step + c.textRows - 1));
  // Down and up cancel out away from the ends, so the top is back where the first page down left
  // it.
  rig.Press({kPgDn, kPgUp});
  EXPECT_EQ(rig.state().TopLine, 1 + c.step);
}

INSTANTIATE_TEST_SUITE_P(Navigation, PageSteps,
                         ::testing::Values(PageCase{25, 23, 22}, PageCase{43, 41, 40}, PageCase{50, 48, 47}));

TEST(Navigation, PagingAHundredLinesOn25Rows) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  for (int top : {23, 45, 67, 89}) {
    rig.Press({kPgDn});
    EXPECT_EQ(rig.state().TopLine, top);
  }
  // The last page: lines 89 to 100 and eleven blank rows.
  EXPECT_EQ(rig.Text(13), LineText(100));
  for (int row = 14; row <= 24; ++row) EXPECT_EQ(rig.Text(row), "") << row;
  rig.Press({kPgDn});
  EXPECT_EQ(rig.state().TopLine, 89);
  // End shows a full last page, 100 - 23 + 1 = 78, which lies above the 89 that paging reached.
  // The two keys therefore stop at different tops.
  rig.Press({kEnd});
  EXPECT_EQ(rig.state().TopLine, 78);
  EXPECT_EQ(rig.Text(24), LineText(100));
  rig.Press({kHome});
  EXPECT_EQ(rig.state().TopLine, 1);
  EXPECT_EQ(rig.Text(2), LineText(1));
}

TEST(Navigation, PageUpNearTheStartGoesToLineOne) {
  for (int top : {2, 12, 22, 23}) {
    ViewerRig rig(Document(NumberedLines(100)));
    rig.Start();
    rig.state().TopLine = static_cast<std::uint16_t>(top);
    rig.Press({kPgUp});
    EXPECT_EQ(rig.state().TopLine, 1) << top;
  }
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  rig.state().TopLine = 24;
  rig.Press({kPgUp});
  EXPECT_EQ(rig.state().TopLine, 2);
}

// At most ScreenRows - 2 lines fit on one page: nothing moves down, Home still redraws.
TEST(Navigation, AManuscriptOfOnePageDoesNotMove) {
  // 23 lines fill rows 2 to 24 exactly, the largest manuscript that still counts as one page.
  ViewerRig rig(Document(NumberedLines(23)));
  rig.Start();
  rig.Press({kDown, Plain(' '), kPgDn, kEnd, kUp, kPgUp});
  EXPECT_EQ(rig.state().TopLine, 1);
  EXPECT_EQ(rig.Text(24), LineText(23));
  // The stray character shows whether the page was redrawn: TopLine is 1 before and after Home, so
  // the position alone could not tell.
  rig.memory().SetChar(1, 10, '#');
  rig.Press({kHome});
  EXPECT_EQ(rig.Text(10), LineText(9));
}

TEST(Navigation, SidewaysShiftLimits) {
  ViewerRig rig(Document(NumberedLines(10)));
  rig.Start();
  // Single steps stop at 186, however many more presses follow.
  rig.Press(kRight, 200);
  EXPECT_EQ(rig.state().HorizontalOffset, 186);
  rig.Press({kLeft});
  EXPECT_EQ(rig.state().HorizontalOffset, 185);
  // The step of eight may pass the single-step limit: 185 + 8 = 193. There, neither kind of step
  // to the right moves any further.
  rig.Press({Plain(plain::kTab)});
  EXPECT_EQ(rig.state().HorizontalOffset, 193);
  rig.Press({kRight, Plain(plain::kTab), Extended(scan::kShiftF1), Extended(scan::kCtrlRight)});
  EXPECT_EQ(rig.state().HorizontalOffset, 193);
  rig.Press({kDel});
  EXPECT_EQ(rig.state().HorizontalOffset, 185);

  // Fewer than eight columns are left here, so the shift has to stop at 0 instead of going below
  // it.
  for (int from = 1; from <= 7; ++from) {
    rig.state().HorizontalOffset = static_cast<std::uint8_t>(from);
    rig.Press({Extended(scan::kShiftTab)});
    EXPECT_EQ(rig.state().HorizontalOffset, 0) << from;
  }
  // From 0 the shift left by eight still redraws the page.
  rig.memory().SetChar(1, 5, '#');
  rig.Press({Extended(scan::kCtrlLeft)});
  EXPECT_EQ(rig.Text(5), LineText(4));
  rig.Press({kLeft});
  EXPECT_EQ(rig.state().HorizontalOffset, 0);
}

// Sections start at lines 5, 20 and 40 of 100.
struct SectionCase {
  const char* name;
  // Copied into the image as its section starts; an empty list stands for a manuscript without
  // sections.
  std::vector<std::uint16_t> starts;
  int top;
  PcKey key;
  int expectedTop;
};

// GoogleTest calls this to show a parameter, so a failure names the case instead of dumping the
// bytes of the struct.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class Sections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Sections, MoveTheTopLine) {
  const SectionCase& c = GetParam();
  image::ImageSpec spec = Document(NumberedLines(100));
  spec.sectionStarts = c.starts;
  ViewerRig rig(spec);
  rig.Start();
  rig.state().TopLine = static_cast<std::uint16_t>(c.top);
  // TopLine was set directly, which draws nothing. Cases where the key does nothing still expect
  // row 2 to show the top line, so the page must be drawn beforehand.
  DrawPage(rig.viewer);
  rig.memory().SetChar(1, 10, '#');
  rig.Press({c.key});
  EXPECT_EQ(rig.state().TopLine, c.expectedTop);
  EXPECT_EQ(rig.Text(2), LineText(c.expectedTop));
  if (c.key == Plain('-')) {
    EXPECT_NE(rig.Row(10)[0], '#') << "previous section always redraws";
  }
}

const std::vector<std::uint16_t> kThree = {5, 20, 40};
const PcKey kNext = Plain('+'), kPrevious = Plain('-');

INSTANTIATE_TEST_SUITE_P(
    Navigation, Sections,
    ::testing::Values(SectionCase{"NextBeforeTheFirstGoesToTheFirst", kThree, 1, kNext, 5},
                      SectionCase{"NextFromASectionStart", kThree, 5, kNext, 20},
                      SectionCase{"NextFromInsideASection", kThree, 30, kNext, 40},
                      SectionCase{"NextInTheLastSectionDoesNothing", kThree, 60, kNext, 60},
                      SectionCase{"PreviousAtTheFirstSectionStartStays", kThree, 5, kPrevious, 5},
                      SectionCase{"PreviousAtASectionStartGoesBackOne", kThree, 20, kPrevious, 5},
                      SectionCase{"PreviousAtTheLastSectionStart", kThree, 40, kPrevious, 20},
                      SectionCase{"PreviousInsideASectionGoesToItsStart", kThree, 25, kPrevious, 20},
                      SectionCase{"PreviousBeforeTheFirstSectionGoesToLineOne", kThree, 3, kPrevious, 1},
                      SectionCase{"NoSectionsNextDoesNothing", {}, 30, kNext, 30},
                      SectionCase{"NoSectionsPreviousGoesToLineOne", {}, 30, kPrevious, 1},
                      SectionCase{"OneSectionPreviousGoesToLineOne", {10}, 30, kPrevious, 1},
                      SectionCase{"OneSectionNextDoesNothing", {10}, 30, kNext, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// A section ends on the line before the next start, and the last one ends with the manuscript:
// starts 5 and 20 give 5..19. Section numbers count from 1, and 0 means that the top line is in no
// section, although start and end still hold a usable range.
struct LookupCase {
  std::vector<std::uint16_t> starts;
  int top;
  int start;
  int end;
  int section;
};

TEST(Navigation, CurrentSectionLookups) {
  const LookupCase cases[] = {
      {kThree, 1, 5, 19, 0},  // before the first section: counted with the first
      {kThree, 5, 5, 19, 1},    {kThree, 19, 5, 19, 1},    {kThree, 20, 20, 39, 2},
      {kThree, 40, 40, 100, 3}, {kThree, 100, 40, 100, 3}, {{}, 50, 1, 100, 0},  // no sections: the whole manuscript
      {{10}, 3, 10, 100, 0},    {{10}, 50, 10, 100, 1},
  };
  for (const LookupCase& c : cases) {
    image::ImageSpec spec = Document(NumberedLines(100));
    spec.sectionStarts = c.starts;
    ViewerRig rig(spec);
    rig.Start();
    rig.state().TopLine = static_cast<std::uint16_t>(c.top);
    EXPECT_EQ(CurrentSectionStart(rig.viewer), c.start) << c.top;
    EXPECT_EQ(CurrentSection(rig.viewer), c.section) << c.top;
    EXPECT_EQ(CurrentSectionEnd(rig.viewer), c.end) << c.top;
  }
}

TEST(Navigation, BookmarkRestoresLineAndOffset) {
  ViewerRig rig(Document(NumberedLines(200)));
  rig.Start();
  rig.Press({Plain(plain::kCtrlS)});  // no bookmark yet
  EXPECT_EQ(rig.state().TopLine, 1);
  // Two pages and one line down give 1 + 22 + 22 + 1 = 46, and two steps right give offset 2; the
  // bookmark is set there.
  rig.Press({kPgDn, kPgDn, kDown, kRight, kRight, Plain('s')});
  const std::string page = Snapshot(rig.memory(), {}, 2, 24);
  // Moves both remembered values away, the top to 178 and the offset to 1, so that the return has
  // to restore each of them.
  rig.Press({kEnd, kLeft, Extended(scan::kAltC), Extended(scan::kAltC)});
  rig.Press({Plain(plain::kCtrlS)});
  EXPECT_EQ(rig.state().TopLine, 46);
  EXPECT_EQ(rig.state().HorizontalOffset, 2);
  EXPECT_EQ(Snapshot(rig.memory(), {}, 2, 24), page);
}

// A line down moves the text area through the console (the terminal is handed a
// scroll) and draws only the one new row.
TEST(Navigation, OneLineScrollsDrawOneRow) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  // A cell that a page redraw would overwrite but a scroll only moves.
  rig.memory().SetChar(20, 10, '#');
  // The mark moves up with its row, from 10 to 9, which a redraw of the whole page would have
  // wiped out.
  rig.Press({kDown});
  EXPECT_EQ(rig.state().TopLine, 2);
  EXPECT_EQ(rig.memory().Char(20, 9), '#');
  EXPECT_EQ(rig.Text(24), LineText(24));
  EXPECT_EQ(rig.Text(2), LineText(2));
  // Stops the test here if no scroll was recorded, since back() on an empty list is undefined.
  ASSERT_FALSE(rig.terminal.ScrollHints().empty());
  const ScrollHint up = rig.terminal.ScrollHints().back();
  EXPECT_EQ(up.top, 2);
  EXPECT_EQ(up.bottom, 24);
  // Negative counts move the text up and positive ones down, as the Up key shows below with 1.
  EXPECT_EQ(up.lines, -1);
  EXPECT_EQ(rig.toolkit.console.WindowBottom(), 25) << "the console window is whole again";

  rig.Press({kUp});
  EXPECT_EQ(rig.memory().Char(20, 10), '#');
  EXPECT_EQ(rig.Text(2), LineText(1));
  EXPECT_EQ(rig.terminal.ScrollHints().back().lines, 1);

  // While a block grows, the page is redrawn so that the highlight follows.
  rig.Press({Plain('b'), kDown});
  // The mark was back in row 10, so a plain scroll would have carried it to row 9 again; its
  // absence there shows the full redraw.
  EXPECT_NE(rig.memory().Char(20, 9), '#');
}

TEST(Navigation, ScrollOnCgaSwitchesBlinkingOffAgain) {
  ViewerRig rig(Document(NumberedLines(100)), {.profile = DisplayProfile::For(Adapter::kCga)});
  rig.Start();
  // Start-up may have written the mode as well, so only the growth from here on is counted.
  const std::size_t before = rig.toolkit.bios.CgaModeWrites().size();
  rig.Press({kDown, Plain(' '), kUp});
  const std::vector<std::uint8_t>& writes = rig.toolkit.bios.CgaModeWrites();
  // Three one-line scrolls, one of them by the space bar, add three writes in total.
  ASSERT_EQ(writes.size(), before + 3);
  EXPECT_EQ(writes.back(), 0x09);
}

}  // namespace
}  // namespace lectern
