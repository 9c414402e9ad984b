// The pick list: where the entries stand, how the keys move the selection, the band,
// the backdrop, the three-column cut and the quit box.
#include "menus/pick_list.h"

#include <gtest/gtest.h>

#include "menus/menu_fixtures.h"

namespace lectern {
namespace {

using testing::Cells;
using testing::Document;
using testing::LoopEnd;
using testing::NumberedLines;
using testing::OpenAtStart;
using testing::ViewerRig;
using testing::WithTitles;

const PcKey kEnterKey = Plain(plain::kEnter), kEscKey = Plain(plain::kEsc);
// Menu style 0 on a colour display: white on light blue, the selection black on white.
constexpr std::uint8_t kScreen = 0x9F, kSelected = 0xF0;

std::string Title(int k) {
  char text[24];
  std::snprintf(text, sizeof text, "Title %02d", k);
  return text;
}

struct Spot {
  int entry, column, row;
};

TEST(PickList, EntriesStandWhereTheLayoutPutsThem) {
  // Titles eight wide: one column from 37, two from 17 and 57, three from 13, 37, 61.
  const struct {
    int n;
    std::vector<Spot> spots;  // first entry, the first of every further column, last entry
  } cases[] = {
      {2, {{1, 37, 13}, {2, 37, 14}}},
      {6, {{1, 37, 11}, {6, 37, 16}}},  // moved up a row
      {7, {{1, 37, 12}, {7, 37, 18}}},
      {16, {{1, 37, 8}, {16, 37, 23}}},  // moved down a row
      {17, {{1, 17, 11}, {9, 17, 19}, {10, 57, 11}, {17, 57, 18}}},
      {32, {{1, 17, 8}, {16, 17, 23}, {17, 57, 8}, {32, 57, 23}}},
      {33, {{1, 13, 10}, {11, 13, 20}, {12, 37, 10}, {23, 61, 10}, {33, 61, 20}}},
      {34, {{1, 13, 9}, {12, 13, 20}, {13, 37, 9}, {23, 37, 19}, {24, 61, 9}, {34, 61, 19}}},
      {56, {{1, 13, 6}, {19, 13, 24}, {20, 37, 6}, {38, 37, 24}, {39, 61, 6}, {56, 61, 23}}},
  };
  for (int rows : {25, 50}) {
    for (const auto& c : cases) {
      ViewerRig rig(WithTitles(c.n), {.rows = rows});
      OpenAtStart(rig);
      for (const Spot& spot : c.spots) {
        EXPECT_EQ(Cells(rig, spot.row, spot.column, 8), Title(spot.entry))
            << c.n << " titles, entry " << spot.entry << ", " << rows << " rows";
        EXPECT_EQ(rig.Attrs(spot.row, {{kScreen, '.'}, {kSelected, 'S'}}).substr(spot.column - 1, 8),
                  std::string(8, spot.entry == 1 ? 'S' : '.'))
            << c.n << " titles, entry " << spot.entry;
      }
      // The prompt stands on the frame's bottom edge, whatever the height.
      EXPECT_EQ(rig.Text(rows).substr(3, 20), " Select with arrow k") << c.n;
      EXPECT_EQ(static_cast<std::uint8_t>(rig.Row(rows)[0]), 0xC0);
    }
  }
}

// On 24 rows, the smallest terminal, the longest lists (55 and 56 titles: 19 rows) would
// end in row 24, the prompt's: they move up a row. Shorter lists keep their rows.
TEST(PickList, OnTwentyFourRowsEveryEntryStaysAboveThePrompt) {
  const std::string prompt = " Select with arrow keys, Enter to accept, <C>ancel, Escape or \"Q\" to quit ";
  const struct {
    int n;
    int titleLines;
    std::vector<Spot> spots;  // first and last entry of every list column
  } cases[] = {
      {56, 0, {{1, 13, 5}, {19, 13, 23}, {20, 37, 5}, {38, 37, 23}, {39, 61, 5}, {56, 61, 22}}},
      {55, 0, {{1, 13, 5}, {19, 13, 23}, {20, 37, 5}, {37, 37, 22}, {38, 61, 5}, {55, 61, 22}}},
      {56, 3, {{1, 13, 5}, {19, 13, 23}, {20, 37, 5}, {38, 37, 23}, {39, 61, 5}, {56, 61, 22}}},
      {54, 0, {{1, 13, 6}, {18, 13, 23}, {19, 37, 6}, {36, 37, 23}, {37, 61, 6}, {54, 61, 23}}},
      {32, 0, {{1, 17, 8}, {16, 17, 23}, {17, 57, 8}, {32, 57, 23}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " titles, " + std::to_string(c.titleLines) + " title lines");
    image::ImageSpec spec = WithTitles(c.n);
    for (int t = 1; t <= c.titleLines; ++t) spec.titleLines.push_back("Heading " + std::to_string(t));
    for (const Spot& last : c.spots) {
      // The bar on each spot in turn: End, then Up to it.
      ViewerRig rig(spec, {.rows = 24});
      rig.terminal.PushKey(Extended(scan::kEnd));
      for (int i = c.n; i > last.entry; --i) rig.terminal.PushKey(Extended(scan::kUp));
      OpenAtStart(rig);
      for (const Spot& spot : c.spots) EXPECT_EQ(Cells(rig, spot.row, spot.column, 8), Title(spot.entry));
      EXPECT_EQ(rig.Attrs(last.row, {{kScreen, '.'}, {kSelected, 'S'}}).substr(last.column - 1, 8), "SSSSSSSS")
          << "entry " << last.entry;
      EXPECT_EQ(Cells(rig, 24, 1, 3), "\xC0\xC4\xC4");
      EXPECT_EQ(Cells(rig, 24, 4, 74), prompt);
      EXPECT_EQ(Cells(rig, 24, 78, 3), "\xC4\xC4\xD9");
      EXPECT_EQ(rig.Attrs(24, {{kScreen, '.'}}), std::string(80, '.'));
      // The title lines keep their rows.
      for (int t = 1; t <= c.titleLines; ++t)
        EXPECT_NE(rig.Row(t + 1).find("Heading " + std::to_string(t)), std::string::npos);
    }
  }
}

TEST(PickList, KeysMoveTheSelection) {
  const PcKey up = Extended(scan::kUp), down = Extended(scan::kDown), home = Extended(scan::kHome),
              end = Extended(scan::kEnd), left = Extended(scan::kLeft), right = Extended(scan::kRight);
  const struct {
    const char* name;
    int n;
    std::vector<PcKey> keys;
    int selected;
  } cases[] = {
      {"Up on entry 1 wraps to n", 17, {up}, 17},
      {"Down on entry n wraps to 1", 17, {end, down}, 1},
      {"Home and End", 17, {end, up, home}, 1},
      {"End", 5, {end}, 5},
      {"one column: Left and Right stay", 6, {down, right, left, right}, 2},
      {"two columns: Right on 9 of 17 gives 18, cut to 17", 17, {end, up, up, up, up, up, up, up, up, right}, 17},
      {"two columns: Left on 9 of 17 as well",
       17,
       {home, Plain('x'), down, down, down, down, down, down, down, down, left},
       17},
      {"two columns: Right from column 2 goes back", 17, {end, right}, 8},
      {"three columns of 11: Right through all three", 33, {down, down, right}, 14},
      {"three columns of 11: Right wraps", 33, {down, down, right, right, right}, 3},
      {"three columns of 11: Left wraps", 33, {down, down, left}, 25},
      {"three columns of 11: Left from column 3", 33, {down, down, left, left}, 14},
      {"12/11/11: Right from 34 goes to 11", 34, {end, right}, 11},
      {"12/11/11: Right on 12 lands in row 1 of column 3", 34, {end, right, down, right}, 24},
      {"12/11/11: Left on 12 is cut to n", 34, {end, right, down, left}, 34},
      {"an extended key of another kind changes nothing", 17, {down, Extended(scan::kPgDn), Extended(scan::kF1)}, 2},
  };
  for (const auto& c : cases) {
    ViewerRig rig(WithTitles(c.n));
    for (const PcKey& key : c.keys) rig.terminal.PushKey(key);
    OpenAtStart(rig);
    EXPECT_EQ(rig.commands.menu->MenuSelection, c.selected) << c.name;
    // Exactly one entry shows the selection bar: the selected one.
    const PickLayout layout = WorkOutLayout(c.n, 8);
    for (int i = 1; i <= c.n; ++i) {
      const EntryPosition at = EntryAt(layout, i);
      EXPECT_EQ(rig.Attrs(at.row, {{kScreen, '.'}, {kSelected, 'S'}})[at.column - 1], i == c.selected ? 'S' : '.')
          << c.name << ", entry " << i;
    }
  }
}

TEST(PickList, ArithmeticOfTheHorizontalKeys) {
  // Right from 12 of 34 (three columns of 12, 11, 11) goes to 24: row 1 of column 3.
  const PickLayout three = WorkOutLayout(34, 8);
  EXPECT_EQ(MoveRight(three, 12, 34), 24);
  EXPECT_EQ(MoveRight(three, 23, 34), 34);
  EXPECT_EQ(MoveRight(three, 34, 34), 11);
  EXPECT_EQ(MoveLeft(three, 24, 34), 13);
  EXPECT_EQ(MoveLeft(three, 13, 34), 1);
}

TEST(PickList, EnterAcceptsAndCCancels) {
  const struct {
    PcKey key;
    std::uint8_t promptKey;
  } cases[] = {{kEnterKey, 0}, {Plain('c'), plain::kEsc}, {Plain('C'), plain::kEsc}};
  for (const auto& c : cases) {
    ViewerRig rig(WithTitles(4));
    rig.terminal.PushKeys({Extended(scan::kDown), c.key});
    rig.Start();  // returns: the menu ended, and start-up with it
    EXPECT_EQ(rig.viewer.PromptKey, c.promptKey);
    EXPECT_EQ(rig.commands.menu->MenuSelection, 2);
    EXPECT_TRUE(rig.toolkit.bios.CursorHidden());
    EXPECT_NE(rig.Row(25).find("<Q>uit"), std::string::npos) << "the status line is back";
  }
  // Enter and Esc from the extended keys' side (Alt-F6 is 6Dh, not 0Dh) do nothing.
  ViewerRig rig(WithTitles(4));
  rig.terminal.PushKeys({Extended(plain::kEnter), Extended(plain::kEsc), Extended('C')});
  OpenAtStart(rig);
  EXPECT_EQ(rig.Row(13).find("Quit ?"), std::string::npos);
}

TEST(PickList, QQuitsAtOnceAndHandsTheScreenBack) {
  for (PcKey q : {Plain('q'), Plain('Q')}) {
    ViewerRig rig(WithTitles(3));
    EXPECT_EQ(rig.RunToEnd({Extended(scan::kDown), q}), 0);
    EXPECT_EQ(Snapshot(rig.memory(), {{0x07, '.'}}), Snapshot(TextMemory(25), {{0x07, '.'}}));
    EXPECT_FALSE(rig.toolkit.bios.CursorHidden());
    EXPECT_TRUE(rig.toolkit.bios.Blinking());
  }
  // From the menu opened with M as well.
  ViewerRig rig(WithTitles(3));
  EXPECT_EQ(rig.RunToEnd({Plain('c'), Extended(scan::kPgDn), Plain('m'), Plain('q')}), 0);
  // PgDn (scan code 51h, "Q") is not a quit in the list.
  ViewerRig pgdn(WithTitles(3));
  EXPECT_EQ(pgdn.RunToEnd({Extended(scan::kPgDn)}), -1);
}

TEST(PickList, EscAsksInABoxBeforeQuitting) {
  const struct {
    int rows;
    int titleLines;
    int textRow;  // of "Quit ? (Y/N)"; the box spans three rows above it to three below
  } boxes[] = {{25, 0, 13}, {25, 2, 13}, {25, 3, 14}, {50, 0, 26}, {50, 3, 27}};
  for (const auto& b : boxes) {
    image::ImageSpec spec = WithTitles(20);
    for (int t = 1; t <= b.titleLines; ++t) spec.titleLines.push_back("Heading " + std::to_string(t));
    ViewerRig rig(spec, {.rows = b.rows});
    rig.terminal.PushKeys({Extended(scan::kDown), kEscKey});
    OpenAtStart(rig);
    EXPECT_EQ(Cells(rig, b.textRow, 35, 12), "Quit ? (Y/N)") << b.rows << "/" << b.titleLines;
    EXPECT_EQ(Cells(rig, b.textRow - 3, 21, 3), "\xC9\xCD\xCD") << b.rows << "/" << b.titleLines;
    EXPECT_EQ(Cells(rig, b.textRow + 3, 59, 3), "\xCD\xCD\xBC") << b.rows << "/" << b.titleLines;
    EXPECT_EQ(Cells(rig, b.textRow - 1, 21, 41), "\xBA" + std::string(39, ' ') + "\xBA");
  }

  // No (N, n, Esc, or an extended key with one of their codes) brings back the very
  // list, with the same entry selected; other keys are passed over.
  ViewerRig before(WithTitles(20));
  before.terminal.PushKeys({Extended(scan::kDown)});
  OpenAtStart(before);
  const std::string list = Snapshot(before.memory(), {{kScreen, '.'}, {kSelected, 'S'}});
  for (PcKey no : {Plain('n'), Plain('N'), kEscKey, Extended('N')}) {
    ViewerRig rig(WithTitles(20));
    rig.terminal.PushKeys({Extended(scan::kDown), kEscKey, Plain('x'), kEnterKey, no});
    OpenAtStart(rig);
    EXPECT_EQ(Snapshot(rig.memory(), {{kScreen, '.'}, {kSelected, 'S'}}), list) << int(no.code);
    EXPECT_EQ(rig.commands.menu->MenuSelection, 2);
  }
  // Yes quits; so does Q, and PgDn, whose scan code is the code of Q.
  for (PcKey yes : {Plain('y'), Plain('Y'), Plain('q'), Extended(scan::kPgDn)}) {
    ViewerRig rig(WithTitles(20));
    EXPECT_EQ(rig.RunToEnd({kEscKey, Plain('x'), yes}), 0) << int(yes.code);
    EXPECT_EQ(rig.terminal.KeysLeft(), 0u);
  }
}

TEST(PickList, TitleBandAndFrame) {
  image::ImageSpec spec = WithTitles(4);
  spec.titleLines = {"The Fixture", "Second heading"};
  ViewerRig rig(spec);
  OpenAtStart(rig);
  const std::string left = ShadeString(0, ShadeSide::kLeft).str(), right = ShadeString(0, ShadeSide::kRight).str();
  EXPECT_EQ(rig.Row(1), left + std::string(41, '\xDF') + right);
  EXPECT_EQ(rig.Row(2), left + std::string(14, ' ') + "The Fixture" + std::string(16, ' ') + right);
  EXPECT_EQ(rig.Row(3), left + std::string(13, ' ') + "Second heading" + std::string(14, ' ') + right);
  EXPECT_EQ(rig.Row(4), left + std::string(41, '\xDC') + right);
  EXPECT_EQ(rig.Attrs(2, {{kScreen, '.'}, {0x9E, 'Y'}}),
            std::string(34, '.') + std::string(11, 'Y') + std::string(35, '.'));
  // Below the band the frame's sides go on.
  EXPECT_EQ(rig.Row(5), "\xB3" + std::string(78, ' ') + "\xB3");

  // Without title lines there is no band and the frame's top edge shows.
  ViewerRig bare(WithTitles(4));
  OpenAtStart(bare);
  EXPECT_EQ(bare.Row(1), "\xDA" + std::string(78, '\xC4') + "\xBF");
  EXPECT_EQ(bare.Row(25).substr(0, 3), "\xC0\xC4\xC4");
  EXPECT_EQ(bare.Row(25).substr(3, 74), " Select with arrow keys, Enter to accept, <C>ancel, Escape or \"Q\" to quit ");
  EXPECT_EQ(bare.Row(25).substr(77), "\xC4\xC4\xD9");
}

TEST(PickList, ShadingByTheTensOfTheStyle) {
  const std::string gradientLeft = std::string(11, '\xB0') + std::string(5, '\xB1') + std::string(3, '\xB2') + "\xDB";
  const std::string gradientRight = "\xDB" + std::string(3, '\xB2') + std::string(5, '\xB1') + std::string(10, '\xB0');
  const struct {
    std::uint8_t style;
    std::string left, right;
  } cases[] = {
      {0, gradientLeft, gradientRight},
      {10, gradientLeft, gradientRight},
      {11, std::string(20, '\xB0'), std::string(19, '\xB0')},
      {20, std::string(20, '\xB0'), std::string(19, '\xB0')},
      {21, std::string(20, '\xB1'), std::string(19, '\xB1')},
      {31, std::string(20, '\xB2'), std::string(19, '\xB2')},
      {40, std::string(20, '\xB2'), std::string(19, '\xB2')},
      {41, std::string(20, '\xDB'), std::string(19, '\xDB')},
      {255, std::string(20, '\xDB'), std::string(19, '\xDB')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShadeString(c.style, ShadeSide::kLeft), c.left) << int(c.style);
    EXPECT_EQ(ShadeString(c.style, ShadeSide::kRight), c.right) << int(c.style);
  }
}

TEST(PickList, ThreeColumnsCutLongTitlesForTheRestOfTheRun) {
  image::ImageSpec spec = WithTitles(33);
  for (std::size_t k = 0; k < spec.sectionTitles.size(); ++k)
    spec.sectionTitles[k] += " and a long tail....";  // 28 characters
  spec.sectionTitles[0] += "xx";                      // the longest: 30
  ViewerRig rig(spec);
  rig.terminal.PushKeys({Plain('c')});
  rig.Start();
  EXPECT_EQ(rig.commands.menu->MenuItemWidth, 22);
  EXPECT_EQ(rig.manuscript.SectionTitle(1), "Title 01 and a long ta");
  EXPECT_EQ(rig.manuscript.SectionTitle(33), "Title 33 and a long ta");
  // The title bar shows the cut title too.
  EXPECT_NE(rig.Row(1).find("Title 01 and a long ta "), std::string::npos) << rig.Row(1);

  // Opened again, the list is laid out for 22 (columns from 6, 30 and 54), still cut.
  EXPECT_EQ(rig.Press({Plain('m')}), LoopEnd::kKeysUsedUp);
  EXPECT_EQ(Cells(rig, 10, 6, 23), "Title 01 and a long ta ");
  EXPECT_EQ(Cells(rig, 10, 30, 23), "Title 12 and a long ta ");
  EXPECT_EQ(Cells(rig, 20, 54, 23), "Title 33 and a long ta ");

  // Titles no wider than 22 keep their width and layout.
  ViewerRig narrow(WithTitles(33));
  OpenAtStart(narrow);
  EXPECT_EQ(narrow.commands.menu->MenuItemWidth, 8);
  EXPECT_EQ(Cells(narrow, 10, 13, 8), "Title 01");
}

TEST(PickList, BackdropReplacesFrameBandAndPrompt) {
  image::ImageSpec spec = WithTitles(3, 40);
  spec.titleLines = {"Not shown"};
  spec.backdropFlag = true;
  spec.backdropLines = {"Backdrop row one, drawn from the first column", "Backdrop row two", "Backdrop row three"};
  ViewerRig rig(spec);
  rig.StartPastMenu();
  // Shifted sideways, then the menu: the backdrop is drawn unshifted.
  EXPECT_EQ(rig.Press({Extended(scan::kRight), Extended(scan::kRight), Extended(scan::kRight), Plain('m')}),
            LoopEnd::kKeysUsedUp);
  EXPECT_EQ(rig.Text(1), "Backdrop row one, drawn from the first column");
  EXPECT_EQ(rig.Text(2), "Backdrop row two");
  EXPECT_EQ(rig.Text(3), "Backdrop row three");
  EXPECT_EQ(rig.Text(4), "");
  // Entries are written over the rest; no prompt and no frame.
  EXPECT_EQ(Cells(rig, 13, 37, 8), "Title 01");
  EXPECT_EQ(rig.Text(25), "");
  EXPECT_EQ(rig.state().HorizontalOffset, 3);

  // After the menu the page is shifted as before.
  rig.Press({Plain('m'), Plain('c')});
  EXPECT_EQ(rig.Text(2), "\xAE 1");  // the left edge mark, then the text three columns on
  EXPECT_EQ(rig.state().HorizontalOffset, 3);
}

}  // namespace
}  // namespace lectern
