// The main menu's colours and jump, the hooks that reach the menus, and the information
// window.
#include "menus/main_menu.h"

#include <gtest/gtest.h>

#include "menus/menu_fixtures.h"

namespace lectern {
namespace {

using testing::Cells;
using testing::LoopEnd;
using testing::OpenAtStart;
using testing::ViewerRig;
using testing::WithTitles;

const PcKey kEnterKey = Plain(plain::kEnter);

TEST(MainMenu, InstalledIntoTheHooks) {
  // The hooks are checked before Start, so building the rig must already have filled them.
  ViewerRig rig(WithTitles(2));
  EXPECT_TRUE(rig.viewer.hooks.MainMenu);
  EXPECT_TRUE(rig.viewer.hooks.InfoScreen);
  EXPECT_TRUE(rig.viewer.hooks.ShowHelp);
}

TEST(MainMenu, ColoursAndShadingByStyleAndDisplay) {
  // Both shadings are 20 characters, the width of the band left of the heading: 11 + 5 + 3 + 1 for
  // the gradient.
  const std::string gradient = std::string(11, '\xB0') + std::string(5, '\xB1') + std::string(3, '\xB2') + "\xDB";
  const std::string medium(20, '\xB1'), full(20, '\xDB');
  const struct {
    std::uint8_t style;
    bool colour;
    std::uint8_t screen, selection;
    std::string shading;
    // The style the manuscript holds once the menu has opened. On a colour display 63 is replaced
    // by 1, while on monochrome it stays 63.
    std::uint8_t styleAfter;
  } cases[] = {
      {0, true, 0x9F, 0xF0, gradient, 0},  // units 0: style 10
      {7, true, 0x02, 0x20, gradient, 7},    {10, true, 0x9F, 0xF0, gradient, 10},
      {27, true, 0x02, 0x20, medium, 27},    {50, true, 0x9F, 0xF0, full, 50},
      {63, true, 0x4E, 0x2F, gradient, 1},  // above 50: style 1, the header's colours
      {0, false, 0x0F, 0x70, gradient, 0},   {7, false, 0x0F, 0x70, gradient, 7},
      {10, false, 0x0F, 0x70, gradient, 10}, {27, false, 0x0F, 0x70, medium, 27},
      {50, false, 0x0F, 0x70, full, 50},     {63, false, 0x0F, 0x70, full, 63},  // kept: the shading is the full block
  };
  for (const auto& c : cases) {
    image::ImageSpec spec = WithTitles(2);
    spec.menuStyle = c.style;
    // These header colours are set in every case, but show only where the style ends up as 1. The
    // other colour rows prove that they are ignored there.
    spec.menuScreenAttr = 0x4E;
    spec.menuSelectAttr = 0x2F;
    spec.titleLines = {"Heading"};
    ViewerRig rig(spec, {.profile = c.colour ? DisplayProfile::ColourVga() : DisplayProfile::Monochrome()});
    OpenAtStart(rig);
    const std::string what = std::to_string(c.style) + (c.colour ? " colour" : " mono");
    EXPECT_EQ(rig.memory().Attr(40, 20), c.screen) << what;     // the screen's blank
    EXPECT_EQ(rig.memory().Attr(37, 13), c.selection) << what;  // entry 1, selected
    // Entry 2 is not selected, so it has the screen's own colours.
    EXPECT_EQ(rig.memory().Attr(37, 14), c.screen) << what;
    EXPECT_EQ(rig.Row(1).substr(0, 20), c.shading) << what;
    // Only the foreground changes to 14; the background is the high half of the screen attribute,
    // so 0x9F gives 0x9E.
    EXPECT_EQ(rig.memory().Attr(37, 2), MakeAttr(14, c.screen >> 4)) << what << ": the heading in yellow";
    EXPECT_EQ(rig.manuscript.MenuStyle(), c.styleAfter) << what;
    // With blinking off, the top bit of an attribute selects a bright background, which 0x9F and
    // 0xF0 need.
    if (c.colour) {
      EXPECT_FALSE(rig.toolkit.bios.Blinking()) << what << ": bright backgrounds";
    }
  }
}

// The last digit of the style picks the colours, with 0 counting as 10: 20 gives the pair of 10,
// and 48 that of 8. Styles 1 and 41 return the two header attributes passed in.
TEST(MainMenu, StyleColoursTable) {
  const struct {
    std::uint8_t style, screen, selection;
  } cases[] = {{1, 0x4E, 0x2F},  {2, 0x07, 0x30},  {3, 0x07, 0x40}, {4, 0x4F, 0x30}, {5, 0x2F, 0x02},
               {6, 0x02, 0x70},  {7, 0x02, 0x20},  {8, 0x6F, 0xE0}, {9, 0x9F, 0x0F}, {10, 0x9F, 0xF0},
               {20, 0x9F, 0xF0}, {41, 0x4E, 0x2F}, {48, 0x6F, 0xE0}};
  for (const auto& c : cases) {
    const MenuColours colours = MenuStyleColours(c.style, true, 0x4E, 0x2F);
    EXPECT_EQ(MakeAttr(colours.foreground, colours.background), c.screen) << int(c.style);
    EXPECT_EQ(colours.selection, c.selection) << int(c.style);
  }
}

TEST(MainMenu, EnterJumpsToTheSectionAndCLeavesThePage) {
  ViewerRig rig(WithTitles(5));
  // Two Downs from entry 1 select entry 3, whose section starts at 1 + 10 * 2 = 21.
  rig.terminal.PushKeys({Extended(scan::kDown), Extended(scan::kDown), kEnterKey});
  rig.Start();
  EXPECT_EQ(rig.state().TopLine, 21);
  EXPECT_EQ(rig.Text(2), "Line 21");
  EXPECT_NE(rig.Row(1).find("Title 03"), std::string::npos) << "the title bar names the section";
  EXPECT_NE(rig.Row(25).find("<Q>uit"), std::string::npos);
  EXPECT_EQ(rig.toolkit.console.TextAttr(), rig.viewer.scheme.NormalAttr);

  // M opens it again on the same entry; "C" goes back to the very screen.
  const std::string page = Snapshot(rig.memory(), {{0x07, '.'}, {0x70, 'B'}});
  EXPECT_EQ(rig.Press({Plain('m')}), LoopEnd::kKeysUsedUp);
  EXPECT_EQ(rig.memory().Attr(37, 14), 0xF0) << "entry 3 selected";
  rig.Press({Plain('m'), Extended(scan::kDown), Plain('c')});
  EXPECT_EQ(rig.state().TopLine, 21);
  EXPECT_EQ(rig.commands.menu->MenuSelection, 4);
  EXPECT_EQ(Snapshot(rig.memory(), {{0x07, '.'}, {0x70, 'B'}}), page);

  // F10 and Esc open it like M.
  for (PcKey key : {Extended(scan::kF10), Plain(plain::kEsc)}) {
    rig.Press({key, kEnterKey});
    EXPECT_EQ(rig.state().TopLine, 31) << int(key.code);
  }
}

TEST(MainMenu, GrowingBlockFollowsTheJump) {
  ViewerRig rig(WithTitles(5));
  rig.StartPastMenu();
  rig.Press({Plain('b')});  // anchored at the bottom line, 23
  ASSERT_TRUE(rig.state().BlockGrowing);
  rig.Press({Plain('m'), Extended(scan::kEnd), kEnterKey});
  EXPECT_EQ(rig.state().TopLine, 41);
  EXPECT_EQ(rig.state().BlockFirst, 23);
  EXPECT_EQ(rig.state().BlockLast, 63);
  const std::uint8_t mark = rig.viewer.scheme.MarkAttr;
  EXPECT_EQ(rig.memory().Attr(1, 24), mark) << "line 63, the bottom line, is marked";
}

TEST(InfoScreen, FramedLinesInTheMiddleOfTheScreen) {
  image::ImageSpec spec = testing::Document(testing::NumberedLines(100));
  for (int i = 1; i <= 10; ++i) spec.infoLines.push_back("Information line " + std::to_string(i));
  spec.infoLines[0] = "Version 1.0";
  for (bool colour : {true, false}) {
    ViewerRig rig(spec, {.profile = colour ? DisplayProfile::ColourVga() : DisplayProfile::Monochrome()});
    // This document has no section titles, so start-up goes to the page without waiting in a menu.
    rig.Start();
    EXPECT_EQ(rig.Press({Plain('i')}), LoopEnd::kKeysUsedUp);  // the window waits for its key
    const std::uint8_t panel = colour ? 0x1F : 0x07;
    // The 65 cells are columns 8 to 72: a blank margin, the corner in 9, 61 cells of edge, the
    // corner in 71 and another margin.
    EXPECT_EQ(Cells(rig, 6, 8, 65), " \xDA" + std::string(61, '\xC4') + "\xBF ");
    EXPECT_EQ(Cells(rig, 7, 8, 65), " \xB3" + std::string(61, ' ') + "\xB3 ");
    EXPECT_EQ(Cells(rig, 20, 8, 65), " \xC0" + std::string(61, '\xC4') + "\xD9 ");
    // Centred between columns 10 and 70, line i in row 7 + i.
    EXPECT_EQ(Cells(rig, 8, 10, 61), std::string(25, ' ') + "Version 1.0" + std::string(25, ' '));
    // The inner width is 61, so 19 characters leave 42 blanks, 21 on each side.
    EXPECT_EQ(Cells(rig, 17, 10, 61), std::string(21, ' ') + "Information line 10" + std::string(21, ' '));
    EXPECT_EQ(Cells(rig, 18, 10, 61), std::string(61, ' '));
    // The margins belong to the window and have its colour as well, hence 65 cells and not just
    // the 63 of the frame.
    for (int row = 6; row <= 20; ++row)
      EXPECT_EQ(rig.Attrs(row, {{panel, 'P'}}).substr(7, 65), std::string(65, 'P')) << row;
    // Outside the window the page stays.
    EXPECT_EQ(rig.Text(5), "Line 4");
    EXPECT_EQ(Cells(rig, 6, 1, 7), "Line 5 ");
  }
}

TEST(InfoScreen, AnyKeyPutsBackEveryCellAndTheCursor) {
  const PcKey keys[] = {Plain('x'), Plain('q'),          Plain(plain::kEsc),
                        kEnterKey,  Extended(scan::kF1), Extended(scan::kPgDn)};
  // With no information lines the window must still open and wait for a key.
  for (int lines : {0, 10}) {
    image::ImageSpec spec = testing::Document(testing::NumberedLines(100));
    for (int i = 1; i <= lines; ++i) spec.infoLines.push_back("Line " + std::to_string(i) + " of the information");
    for (const PcKey& key : keys) {
      ViewerRig rig(spec);
      rig.Start();
      // Moves the page down and sideways, so that a plain redraw from the top of the document
      // would not pass for a restored screen.
      rig.Press({Extended(scan::kPgDn), Extended(scan::kRight)});
      rig.toolkit.windows.SetCursorPos(30, 12);  // somewhere under the window
      const std::string before = Snapshot(rig.memory());
      const std::string attrs = Snapshot(rig.memory(), {{0x07, '.'}, {0x70, 'B'}});
      const CursorState cursor = rig.toolkit.windows.GetCursor();
      // The key that closes the window is used up by it: "q" does not quit.
      EXPECT_EQ(rig.Press({Plain('i'), key}), LoopEnd::kKeysUsedUp) << lines << " lines, key " << int(key.code);
      EXPECT_EQ(Snapshot(rig.memory()), before) << lines << " lines, key " << int(key.code);
      EXPECT_EQ(Snapshot(rig.memory(), {{0x07, '.'}, {0x70, 'B'}}), attrs);
      const CursorState after = rig.toolkit.windows.GetCursor();
      EXPECT_EQ(after.column, cursor.column);
      EXPECT_EQ(after.row, cursor.row);
      EXPECT_EQ(after.start, cursor.start);
      EXPECT_EQ(after.end, cursor.end);
      EXPECT_EQ(rig.toolkit.windows.Depth(), 0);
      // PgDn is among the closing keys and would have moved the page on from 23 if it had reached
      // the viewer.
      EXPECT_EQ(rig.state().TopLine, 23) << "the key was not dispatched";
      EXPECT_EQ(rig.toolkit.console.TextAttr(), rig.viewer.scheme.NormalAttr);
    }
  }
}

}  // namespace
}  // namespace lectern
