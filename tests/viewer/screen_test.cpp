// Whole screens: the bars and the text area together, as the reader sees them.
#include <gtest/gtest.h>

#include "support/viewer_rig.h"

namespace lectern {
namespace {

using testing::Help;
using testing::ViewerRig;

// B: bars, .: text, b/i: bold and italic, r: an attribute run.
const std::map<std::uint8_t, char> kLegend = {{0x70, 'B'}, {0x07, '.'}, {0x0E, 'b'}, {0x0A, 'i'}, {0x1E, 'r'}};

// Fixed screens are compared cell by cell: a rig is started on one small image, keys are pressed
// if the test needs them, and the text memory is snapshotted as characters and attributes. Both
// tests share this image and an eight-row screen, so the bars leave six rows for its eight lines.
// The lines each bring a different form to the drawing code, and changing one means redrawing the
// expected screens by hand.
image::ImageSpec Sample() {
  image::ImageSpec spec;
  spec.shortTitle = "Sample Guide";
  // The codes before "bold" and "italic" are in octal because a \x escape would take the "b" of
  // "bold" as another hex digit. The fifth line is 96 characters, too wide for 80 columns. The
  // sixth is a run line: after its first byte come groups of attribute, character and count, here
  // five stars in 1Eh and ten dashes in 07h.
  spec.lines = {
      "Plain \006bold\x05 and \020italic\x11 words.",
      "\tTabbed in by eight.",
      "-C-Shown only on screen.",
      "[Xdemo.exe]Press X to run the demo.",
      std::string(60, '=') + " and this line goes on past the edge",
      std::string("\x1b\x1e*\x05\x07-\x0a", 7),
      "Line 7",
      "Line 8",
  };
  spec.sectionTitles = {"Introduction", "Details"};
  spec.sectionStarts = {1, 6};
  spec.outputPermission = 1;
  return spec;
}

TEST(Screen, FirstScreen) {
  ViewerRig rig(Sample(), {.rows = 8, .help = Help::kOnPath});
  rig.StartPastMenu();
  EXPECT_SCREEN(Snapshot(rig.memory(), kLegend),
                R"( 1|Sample Guide                  §-Introduction                 F1, <M>enu, <I>nfo |
  |BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB|
 2|Plain bold and italic words.                                                    |
  |......bbbb.....iiiiii...........................................................|
 3|        Tabbed in by eight.                                                     |
  |................................................................................|
 4|Shown only on screen.                                                           |
  |................................................................................|
 5|Press X to run the demo.                                                        |
  |................................................................................|
 6|============================================================ and this line goes»|
  |................................................................................|
 7|*****----------                                                                 |
  |rrrrr...........................................................................|
 8| L:    6  75% ↑/↓, PgUp/Dn,Hm,End, <F>ind, <R>epeat, <P>rint,            <Q>uit |
  |BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB|
)");
}

TEST(Screen, ShiftedWithAMarkedBlock) {
  ViewerRig rig(Sample(), {.rows = 8, .help = Help::kOnPath});
  rig.StartPastMenu();
  rig.Press({Extended(scan::kDown), Extended(scan::kRight), Extended(scan::kRight), Plain('b')});
  // The bars and the marked line share 70h: M.
  EXPECT_SCREEN(Snapshot(rig.memory(), {{0x70, 'M'}, {0x07, '.'}, {0x0E, 'b'}, {0x1E, 'r'}}),
                R"( 1|Sample Guide                  §-Introduction                 F1, <M>enu, <I>nfo |
  |MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM|
 2|«     Tabbed in by eight.                                                       |
  |................................................................................|
 3|«wn only on screen.                                                             |
  |................................................................................|
 4|«ss X to run the demo.                                                          |
  |................................................................................|
 5|«========================================================= and this line goes o»|
  |................................................................................|
 6|«**----------                                                                   |
  |.rr.............................................................................|
 7|«e 7                                                                            |
  |MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM|
 8| L:    7  88% ↑/↓, PgUp/Dn,Hm,End, <F>ind, <R>epeat, <P>rint,            <Q>uit |
  |MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM|
)");
}

}  // namespace
}  // namespace lectern
