// Display detection from each adapter's BIOS answers, and the direct writers.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "screen/rig.h"

namespace lectern {
namespace {

using testing::Rig;

// Checks first what display detection concludes for each adapter and then what the direct writers
// put into text memory. The writers address cells by column and row from 1, and the tests read
// back characters and attributes separately, as some writers change only one of the two. Most
// tests also go over an edge, such as the last column, the end of the buffer or reversed bounds,
// and look at the neighbouring cells for spills.
TEST(Screen, DetectionFollowsTheAdapter) {
  struct Case {
    const char* name;
    DisplayProfile profile;
    int kind;
    bool colour, egaOrVga;
    std::uint16_t segment;
    bool retrace;
  };
  // Colour depends on the video mode as well as the adapter: VGA colour in mode 2 keeps kind 8 and
  // segment 0xB800 but does not count as colour. The MCGA kinds count as EGA or VGA, and only the
  // CGA rows wait for retrace.
  const Case cases[] = {
      {"MDA", DisplayProfile::For(Adapter::kMda), 1, false, false, 0xB000, false},
      {"CGA", DisplayProfile::For(Adapter::kCga), 2, true, false, 0xB800, true},
      {"EGA mono", DisplayProfile::For(Adapter::kEgaMono), 5, false, true, 0xB000, false},
      {"EGA colour", DisplayProfile::For(Adapter::kEgaColour), 6, true, true, 0xB800, false},
      {"VGA mono", DisplayProfile::For(Adapter::kVgaMono), 7, false, true, 0xB000, false},
      {"VGA colour", DisplayProfile::For(Adapter::kVgaColour), 8, true, true, 0xB800, false},
      {"MCGA mono", DisplayProfile::For(Adapter::kMcgaMono), 3, false, true, 0xB800, false},
      {"MCGA colour", DisplayProfile::For(Adapter::kMcgaColour), 4, true, true, 0xB800, false},
      {"VGA colour in mode 2", {Adapter::kVgaColour, 2}, 8, false, true, 0xB800, false},
      {"CGA in mode 2", {Adapter::kCga, 2}, 2, false, false, 0xB800, true},
  };
  for (const Case& c : cases) {
    Rig r(c.profile);
    r.keyboard.DetectDisplay();
    EXPECT_EQ(r.screen.AdapterKind(), c.kind) << c.name;
    EXPECT_EQ(r.screen.IsColourDisplay(), c.colour) << c.name;
    EXPECT_EQ(r.screen.IsEgaOrVga(), c.egaOrVga) << c.name;
    EXPECT_EQ(r.screen.ScreenSegment(), c.segment) << c.name;
    EXPECT_EQ(r.screen.RetraceWait(), c.retrace) << c.name;
    // The screen and the BIOS each answer for the retrace wait, and the two must agree.
    EXPECT_EQ(r.bios.RetraceWait(), c.retrace) << c.name;
    // Mono here follows the segment, not the lack of colour: MCGA mono writes to 0xB800 and so is
    // not a mono display in this sense.
    EXPECT_EQ(r.keyboard.MonoDisplay(), c.segment == 0xB000) << c.name;
  }
  EXPECT_EQ(DisplayProfile::Monochrome().adapter, Adapter::kMda);
  EXPECT_EQ(DisplayProfile::Monochrome().videoMode, 7);
}

TEST(Screen, DetectionIsFixedAtStartUp) {
  Rig r(DisplayProfile::For(Adapter::kMda));
  // The mode changes after the Rig has built its Screen, and the segment must not follow it.
  r.bios.SetVideoMode(3);
  EXPECT_EQ(r.screen.ScreenSegment(), 0xB000);
}

TEST(MakeAttr, BackgroundTimesSixteenPlusForegroundInEightBits) {
  // Background 1 gives 16, and foreground 15 makes it 31, which is 0x1F.
  EXPECT_EQ(MakeAttr(15, 1), 0x1F);
  EXPECT_EQ(MakeAttr(0, 7), 0x70);
  EXPECT_EQ(MakeAttr(14, 0), 0x0E);
  EXPECT_EQ(MakeAttr(15, 15), 0xFF);
  // Background 1 gives 0x10 and foreground 16 is the same bit, so the expected 0x10 is the two
  // combined by OR; adding them would give 0x20.
  EXPECT_EQ(MakeAttr(16, 1), 0x10);  // a foreground above 15 reaches the background bits
  // Background 16 gives 0x100, which does not fit in eight bits, so only the foreground is left.
  EXPECT_EQ(MakeAttr(2, 16), 0x02);
}

TEST(RepeatChar, EmptyForZeroOneCharOutsideTheRow) {
  EXPECT_EQ(RepeatChar(0, 'x'), "");
  EXPECT_EQ(RepeatChar(3, 'x'), "xxx");
  EXPECT_EQ(RepeatChar(80, 'x').size(), 80u);
  // A count outside 0 to 80 gives a single character, not an empty or shortened string. Longer
  // runs come from FillString, which is used here for up to 255.
  EXPECT_EQ(RepeatChar(81, 'x'), "x");
  EXPECT_EQ(RepeatChar(-2, 'x'), "x");
  EXPECT_EQ(FillString('-', 255).size(), 255u);
  EXPECT_EQ(FillString('-', 0), "");
}

TEST(Screen, WriteAtContinuesOnNextRowAndDropsWhatFallsOffTheScreen) {
  Rig r;
  // "A" and "B" fill columns 79 and 80; "C" and "D" go on in columns 1 and 2 of the next row. At
  // row 25 there is no next row, so the "YZ" written below is lost.
  r.screen.WriteAt(79, 3, 0x1F, "ABCD");
  EXPECT_EQ(r.Area(78, 3, 80, 3), " AB\n");
  EXPECT_EQ(r.Area(1, 4, 3, 4), "CD \n");
  EXPECT_EQ(r.memory.Attr(2, 4), 0x1F);
  EXPECT_EQ(r.memory.Attr(3, 4), 0x07);
  r.screen.WriteAt(79, 25, 0x1F, "WXYZ");
  EXPECT_EQ(r.Area(79, 25, 80, 25), "WX\n");
  r.screen.WriteAt(1, 0, 0x1F, "hidden");
  r.screen.WriteAt(1, 200, 0x1F, "hidden");
  // Column -5 lies six cells before column 1, so "a" to "f" fall in front of the buffer and "g"
  // and "h" land in columns 1 and 2.
  r.screen.WriteAt(-5, 1, 0x1F, "abcdefgh");  // the part before the buffer is dropped
  EXPECT_EQ(r.Area(1, 1, 3, 1), "gh \n");
  r.screen.WriteAt(5, 5, 0x1F, "");
  EXPECT_EQ(r.memory.Attr(5, 5), 0x07);
}

TEST(Screen, CharAndAttributeWritersLeaveTheOtherByte) {
  Rig r;
  r.screen.WriteAt(1, 2, 0x4E, "abcd");
  r.screen.WriteChars(2, 2, "XY");
  // The last argument is a count of cells, so columns 3 and 4 change while their characters stay.
  r.screen.SetAttrs(3, 2, 0x70, 2);
  EXPECT_EQ(r.Area(1, 2, 5, 2), "aXYd \n");
  EXPECT_EQ(AttrRowText(r.memory, 2, {{0x07, '.'}, {0x4E, 'e'}, {0x70, 'r'}}).substr(0, 5), "eerr.");
  r.screen.SetAttrs(80, 25, 0x70, 100000);  // runs off the end of text memory: dropped
  EXPECT_EQ(r.memory.Attr(80, 25), 0x70);
}

TEST(Screen, RectanglesClipAtColumn80AndIgnoreReversedBounds) {
  Rig r;
  // 240 characters fill rows 1 to 3 exactly, so any cell cleared by mistake shows as a gap.
  r.screen.WriteAt(1, 1, 0x07, FillString('#', 240));
  // The right edge is cut from 100 to 80. Without that, the surplus 20 cells of row 1 would land
  // in columns 1 to 20 of row 2.
  r.screen.ClearRect(70, 1, 100, 2, 7, 1);
  EXPECT_EQ(r.Area(69, 1, 80, 1), "#           \n");
  EXPECT_EQ(r.Area(1, 2, 2, 3), "##\n##\n");  // nothing spilled into the next rows
  EXPECT_EQ(r.memory.Attr(80, 2), 0x17);
  r.screen.ClearRect(1, 3, 5, 2, 7, 1);   // y1 > y2: nothing
  r.screen.PaintRect(10, 3, 5, 3, 7, 4);  // x1 > x2: nothing
  EXPECT_EQ(r.Area(1, 3, 10, 3), "##########\n");
  EXPECT_EQ(r.memory.Attr(1, 3), 0x07);
  r.screen.PaintRect(2, 3, 3, 3, 0, 7);
  EXPECT_EQ(r.memory.Attr(1, 3), 0x07);
  EXPECT_EQ(r.memory.Attr(3, 3), 0x70);
  EXPECT_EQ(r.memory.Attr(4, 3), 0x07);
}

TEST(Screen, DrawBoxStyles) {
  Rig r;
  r.screen.DrawBox(10, 5, 20, 8, 15, 1, 2);
  // The area read is one cell larger than the box on every side, which shows that nothing is drawn
  // outside it.
  EXPECT_EQ(r.Area(9, 4, 21, 9),
            "             \n"
            " ╔═════════╗ \n"
            " ║         ║ \n"
            " ║         ║ \n"
            " ╚═════════╝ \n"
            "             \n");
  EXPECT_EQ(r.memory.Attr(10, 5), 0x1F);
  EXPECT_EQ(r.memory.Attr(11, 6), 0x07);  // the inside is not touched
  // The last argument picks the border: 1 is single, 2 double, 3 double sides with single top and
  // bottom, 4 the reverse. 219 is used as the border character itself, and 0 leaves the border
  // cells blank, wiping four of the "x" cells.
  r.screen.DrawBox(1, 10, 4, 12, 7, 0, 219);
  r.screen.DrawBox(6, 10, 9, 12, 7, 0, 3);
  r.screen.DrawBox(11, 10, 14, 12, 7, 0, 4);
  r.screen.DrawBox(16, 10, 19, 12, 7, 0, 1);
  r.screen.WriteAt(21, 10, 0x07, FillString('x', 12));
  r.screen.DrawBox(21, 10, 24, 10, 7, 0, 0);
  EXPECT_EQ(r.Area(1, 10, 26, 12),
            "████ ╓──╖ ╒══╕ ┌──┐     xx\n"
            "█  █ ║  ║ │  │ │  │       \n"
            "████ ╙──╜ ╘══╛ └──┘       \n");
}

TEST(Screen, FramedBoxLeavesABlankColumnEachSide) {
  Rig r;
  r.screen.WriteAt(1, 5, 0x07, FillString('#', 240));
  // The outer columns 10 and 20 are blank and the border stands in 11 and 19. The blank columns
  // take the box's attribute too: 4 * 16 + 14 is 0x4E.
  r.screen.FramedBox(10, 5, 20, 7, 14, 4, 1);
  EXPECT_EQ(r.Area(9, 5, 21, 7),
            "# ┌───────┐ #\n"
            "# │       │ #\n"
            "# └───────┘ #\n");
  EXPECT_EQ(r.memory.Attr(10, 6), 0x4E);
  EXPECT_EQ(r.memory.Attr(15, 6), 0x4E);
}

TEST(Screen, CentreColoursCutsAtEightyAndCentresShortText) {
  Rig r;
  // Ten characters too many: they must be cut off, not carried on into row 4.
  r.screen.CentreColours(1, 80, 3, 0, 7, FillString('a', 90));
  EXPECT_EQ(ScreenRowText(r.memory, 3), std::string(80, 'a'));
  EXPECT_EQ(r.memory.Char(1, 4), ' ');
  // The band is ten columns wide and the text four, so three blanks go on each side and "a" lands
  // in column 14.
  r.screen.CentreColours(11, 20, 5, 0, 7, "abcd");
  EXPECT_EQ(r.Area(11, 5, 20, 5), "   abcd   \n");
  // Text wider than its band is not cut to it: it starts in column 11 and runs on to column 14.
  r.screen.CentreColours(11, 12, 6, 0, 7, "abcd");  // wider than the band: from its left
  EXPECT_EQ(r.Area(11, 6, 14, 6), "abcd\n");
  EXPECT_EQ(r.memory.Attr(11, 6), 0x70);
}

}  // namespace
}  // namespace lectern
