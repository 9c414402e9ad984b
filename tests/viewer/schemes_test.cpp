// Colour schemes, the derived attributes and the blink switch.
#include "viewer/schemes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "host/posix/terminfo_terminal.h"
#include "menus/main_menu.h"
#include "support/viewer_rig.h"

namespace lectern {
namespace {

using testing::Document;
using testing::NumberedLines;
using testing::ViewerRig;

struct Five {
  std::uint8_t normal, bold, italic, underline, bar;
  friend bool operator==(const Five&, const Five&) = default;
};

void PrintTo(const Five& f, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", f.normal, f.bold, f.italic, f.underline, f.bar);
  *os << text;
}

Five Current(const ViewerRig& rig) {
  const ColourScheme& s = rig.viewer.scheme;
  return {s.NormalAttr, s.BoldAttr, s.ItalicAttr, s.UnderlineAttr, s.BarAttr};
}

// Scheme 1 comes from these header fields.
image::ImageSpec CustomDocument() {
  image::ImageSpec spec = Document(NumberedLines(100));
  spec.customNormalAttr = 0x21;
  spec.customBoldAttr = 0x22;
  spec.customItalicAttr = 0x23;
  spec.customUnderlineAttr = 0x24;
  spec.customBarAttr = 0x25;
  return spec;
}

// A number above the last scheme gets the last one.
TEST(Schemes, NumbersAboveTheLastSchemeTakeTheLast) {
  ViewerRig rig(CustomDocument());
  rig.Start();
  ApplyScheme(rig.viewer, 18);
  const Five last = Current(rig);
  for (int n : {19, 200, 255}) {
    ApplyScheme(rig.viewer, 0);
    ApplyScheme(rig.viewer, n);
    EXPECT_EQ(Current(rig), last) << "scheme " << n;
  }
}

// One scheme as the reader sees it: yellow text on blue, bold in white, italic in light
// cyan, underline in grey, the bars black on grey.
TEST(Schemes, ASchemeOnTheScreen) {
  image::ImageSpec spec = Document({"Plain \006bold\x05 \020italic\x11 \003under\x04."});
  spec.schemeNumber = 13;
  ViewerRig rig(spec, {.rows = 4});
  rig.Start();
  EXPECT_SCREEN(Snapshot(rig.memory(), {{0x1E, '.'}, {0x1F, 'b'}, {0x1B, 'i'}, {0x17, 'u'}, {0x70, 'B'}}, 2, 3),
                R"( 2|Plain bold italic under.                                                        |
  |......bbbb.iiiiii.uuuuu.........................................................|
 3|                                                                                |
  |................................................................................|
)");
  EXPECT_EQ(rig.memory().Attr(1, 1), 0x70);
  EXPECT_EQ(rig.memory().Attr(80, 4), 0x70);
}

TEST(Schemes, StartsWithTheHeadersScheme) {
  image::ImageSpec spec = CustomDocument();
  spec.schemeNumber = 1;
  ViewerRig rig(spec);
  rig.Start();
  EXPECT_EQ(Current(rig), (Five{0x21, 0x22, 0x23, 0x24, 0x25}));
  EXPECT_EQ(rig.memory().Attr(1, 2), 0x21);
  EXPECT_EQ(rig.memory().Attr(1, 1), 0x25);
  EXPECT_EQ(rig.memory().Attr(80, 25), 0x25);
}

// Displays without colours: scheme 0 whatever the header says, styles all in 0E, the
// prompt white on black, found text black on grey; Alt-C does nothing.
TEST(Schemes, DisplaysWithoutColours) {
  for (DisplayProfile profile : {DisplayProfile::For(Adapter::kMda), DisplayProfile::For(Adapter::kVgaMono),
                                 DisplayProfile::For(Adapter::kMcgaMono), DisplayProfile{Adapter::kVgaColour, 2}}) {
    image::ImageSpec spec = CustomDocument();
    spec.schemeNumber = 5;
    ViewerRig rig(spec, {.profile = profile});
    rig.Start();
    EXPECT_EQ(rig.state().DisplayClass, DisplayKind::kMonochrome);
    EXPECT_EQ(Current(rig), (Five{0x07, 0x0E, 0x0E, 0x0E, 0x70}));
    EXPECT_EQ(rig.viewer.scheme.PromptAttr, 0x0F);
    EXPECT_EQ(rig.viewer.scheme.FoundAttr, 0x70);
    EXPECT_EQ(rig.viewer.scheme.MarkAttr, 0x70);
    const std::string page = Snapshot(rig.memory(), {{0x07, '.'}, {0x70, 'B'}});
    rig.Press({Extended(scan::kAltC)});
    EXPECT_EQ(Current(rig), (Five{0x07, 0x0E, 0x0E, 0x0E, 0x70}));
    EXPECT_EQ(Snapshot(rig.memory(), {{0x07, '.'}, {0x70, 'B'}}), page);
  }
}

TEST(Schemes, CommandLineSchemeAppliesOnMonochromeToo) {
  ViewerRig rig(CustomDocument(), {.profile = DisplayProfile::Monochrome(), .args = {"5"}});
  rig.Start();
  EXPECT_EQ(Current(rig), (Five{0x0F, 0x0E, 0x0B, 0x0A, 0x4F}));
  EXPECT_EQ(rig.manuscript.SchemeNumber(), 5);
  EXPECT_EQ(rig.viewer.scheme.PromptAttr, 0x0F);
}

TEST(Schemes, AltCStepsThroughAllAndWraps) {
  image::ImageSpec spec = CustomDocument();
  spec.schemeNumber = 17;
  ViewerRig rig(spec);
  rig.Start();
  rig.Press({Extended(scan::kAltC)});
  EXPECT_EQ(rig.manuscript.SchemeNumber(), 18);
  EXPECT_EQ(Current(rig), (Five{0xF0, 0xF1, 0xF4, 0xF2, 0x70}));
  // Redrawn at once, text and bars.
  EXPECT_EQ(rig.memory().Attr(1, 2), 0xF0);
  EXPECT_EQ(rig.memory().Attr(1, 25), 0x70);
  rig.Press({Extended(scan::kAltC)});
  EXPECT_EQ(rig.manuscript.SchemeNumber(), 0);
  rig.Press({Extended(scan::kAltC)});
  EXPECT_EQ(rig.manuscript.SchemeNumber(), 1);
  EXPECT_EQ(Current(rig), (Five{0x21, 0x22, 0x23, 0x24, 0x25}));
  EXPECT_EQ(rig.memory().Attr(1, 1), 0x25);
}

TEST(Schemes, AltCStartsFromTheCommandLineScheme) {
  ViewerRig rig(CustomDocument(), {.args = {"5"}});
  rig.Start();
  rig.Press({Extended(scan::kAltC)});
  EXPECT_EQ(rig.manuscript.SchemeNumber(), 6);
  EXPECT_EQ(Current(rig), (Five{0x02, 0x03, 0x0E, 0x0F, 0x80}));
}

TEST(Schemes, PromptAttrFollowsEverySchemeChange) {
  ViewerRig rig(CustomDocument());
  rig.Start();
  EXPECT_EQ(rig.viewer.scheme.PromptAttr, 0x1F);
  EXPECT_EQ(rig.viewer.scheme.FoundAttr, 0x30);
  for (int n = 1; n <= 19; ++n) {
    rig.Press({Extended(scan::kAltC)});
    const int scheme = n % 19;
    EXPECT_EQ(rig.viewer.scheme.PromptAttr, scheme == 4 || scheme == 7 ? 0x0F : 0x1F) << scheme;
  }
  ViewerRig fromHeader([] {
    image::ImageSpec spec = Document(NumberedLines(10));
    spec.schemeNumber = 7;
    return spec;
  }());
  fromHeader.Start();
  EXPECT_EQ(fromHeader.viewer.scheme.PromptAttr, 0x0F);
}

TEST(Schemes, MarkAttrIsChosenOnceAtStartUp) {
  image::ImageSpec spec = CustomDocument();
  spec.customNormalAttr = 0x71;  // grey background, like the usual mark
  spec.schemeNumber = 1;
  ViewerRig grey(spec);
  grey.Start();
  EXPECT_EQ(grey.viewer.scheme.MarkAttr, 0x07);

  spec.schemeNumber = 0;
  ViewerRig black(spec);
  black.Start();
  EXPECT_EQ(black.viewer.scheme.MarkAttr, 0x70);
  black.Press({Extended(scan::kAltC)});  // to scheme 1, grey background
  EXPECT_EQ(black.viewer.scheme.NormalAttr, 0x71);
  EXPECT_EQ(black.viewer.scheme.MarkAttr, 0x70);
}

// Every colour the viewer draws with, one scheme at a time: the five of the scheme, what
// start-up derives from it, the menu styles and panels, and the fixed colours of the
// messages. The header's own colours (scheme 1, menu style 1) are ones a manuscript might
// choose: light cyan on blue with light blue underlining, a red bar, a menu of white on
// cyan whose selection is white on dark grey.
struct NamedAttr {
  std::string what;
  std::uint8_t attr;
};

std::vector<NamedAttr> ColoursOfScheme(int n) {
  image::ImageSpec spec = Document(NumberedLines(30));
  spec.schemeNumber = static_cast<std::uint8_t>(n);
  spec.customNormalAttr = 0x1B;
  spec.customBoldAttr = 0x1F;
  spec.customItalicAttr = 0x1E;
  spec.customUnderlineAttr = 0x19;
  spec.customBarAttr = 0x4F;
  spec.menuScreenAttr = 0x3F;
  spec.menuSelectAttr = 0x8F;
  ViewerRig rig(spec);
  rig.Start();
  const ColourScheme& s = rig.viewer.scheme;
  std::vector<NamedAttr> list = {
      {"text", s.NormalAttr},
      {"bold", s.BoldAttr},
      {"italic", s.ItalicAttr},
      {"underline", s.UnderlineAttr},
      {"bars", s.BarAttr},
      {"block", s.MarkAttr},
      {"prompts", s.PromptAttr},
      {"found text", s.FoundAttr},
      {"block, other start", static_cast<std::uint8_t>(s.MarkAttr == 0x70 ? 0x07 : 0x70)},
  };
  constexpr std::uint8_t kYellow = 14;
  for (int style = 1; style <= 10; ++style) {
    const MenuColours menu =
        MenuStyleColours(static_cast<std::uint8_t>(style), true, spec.menuScreenAttr, spec.menuSelectAttr);
    const std::string name = "menu style " + std::to_string(style);
    list.push_back({name, MakeAttr(menu.foreground, menu.background)});
    list.push_back({name + " selection", menu.selection});
    list.push_back({name + " title", MakeAttr(kYellow, menu.background)});
  }
  const PanelColour panel = PanelColours(rig.viewer);
  list.push_back({"panel", MakeAttr(panel.foreground, panel.background)});
  list.push_back({"panel title", MakeAttr(kYellow, panel.background)});
  const NamedAttr fixed[] = {{"quit question", MakeAttr(7, 0)},   {"launch list", MakeAttr(0, 3)},
                             {"launch message", MakeAttr(14, 0)}, {"launch prompt", MakeAttr(14, 4)},
                             {"printing", MakeAttr(14, 1)},       {"find message", MakeAttr(14, 0)}};
  list.insert(list.end(), std::begin(fixed), std::end(fixed));
  return list;
}

// On a terminal of 8, 16 or 256 colours, a cell whose PC foreground and background
// differ never shows them as one colour: no bar, title or text is left empty (black on
// dark grey, schemes 3 and 6, once came out black on black on eight colours).
TEST(Schemes, EveryColourStaysVisibleOnTerminalsOf8And16And256Colours) {
  struct TerminalColours {
    const char* name;
    int colours, pairs;
  };
  const TerminalColours terminals[] = {{"8 colours", 8, 64}, {"16 colours", 16, 256}, {"256 colours", 256, 65536}};
  for (int n = 0; n <= image::kLastScheme; ++n) {
    for (const NamedAttr& named : ColoursOfScheme(n)) {
      for (const TerminalColours& terminal : terminals) {
        const ColourDepth depth = DepthFor(terminal.colours, terminal.pairs);
        ASSERT_NE(depth, ColourDepth::kMonochrome) << terminal.name;
        const int fg = named.attr & 0x0F, bg = named.attr >> 4;  // blinking off: bit 7 brightens
        const CellLook look = LookOf(named.attr, false, depth);
        char where[96];
        std::snprintf(where, sizeof where, "scheme %d, %s (%02X), %s", n, named.what.c_str(), named.attr,
                      terminal.name);
        EXPECT_EQ(look.blank, fg == bg) << where;
        if (fg != bg) {
          EXPECT_NE(look.foreground, look.background) << where;
        }
      }
    }
  }
}

struct BlinkCase {
  const char* name;
  DisplayProfile profile;
  DisplayKind displayClass;
  bool blinkingWhileRunning;
  std::vector<std::uint8_t> cgaWritesWhileRunning;
  std::vector<std::uint8_t> cgaWritesAfter;
};

TEST(Schemes, BlinkingOffWhileRunningAndBackOnAtShutdown) {
  const BlinkCase cases[] = {
      {"VGA", DisplayProfile::ColourVga(), DisplayKind::kEgaOrVga, false, {}, {}},
      {"EGA", DisplayProfile::For(Adapter::kEgaColour), DisplayKind::kEgaOrVga, false, {}, {}},
      {"MCGA", DisplayProfile::For(Adapter::kMcgaColour), DisplayKind::kEgaOrVga, false, {}, {}},
      {"CGA", DisplayProfile::For(Adapter::kCga), DisplayKind::kCga, true, {0x09}, {0x09, 0x29}},
      {"MDA", DisplayProfile::For(Adapter::kMda), DisplayKind::kMonochrome, true, {}, {}},
  };
  for (const BlinkCase& c : cases) {
    ViewerRig rig(Document(NumberedLines(10)), {.profile = c.profile});
    rig.Start();
    EXPECT_EQ(rig.state().DisplayClass, c.displayClass) << c.name;
    EXPECT_EQ(rig.state().CgaDisplay, c.displayClass == DisplayKind::kCga) << c.name;
    EXPECT_EQ(rig.toolkit.bios.Blinking(), c.blinkingWhileRunning) << c.name;
    EXPECT_EQ(rig.toolkit.bios.CgaModeWrites(), c.cgaWritesWhileRunning) << c.name;

    ViewerRig ended(Document(NumberedLines(10)), {.profile = c.profile});
    EXPECT_EQ(ended.RunToEnd({Plain('q')}), 0) << c.name;
    EXPECT_TRUE(ended.toolkit.bios.Blinking()) << c.name;
    EXPECT_EQ(ended.toolkit.bios.CgaModeWrites(), c.cgaWritesAfter) << c.name;
  }
}

}  // namespace
}  // namespace lectern
