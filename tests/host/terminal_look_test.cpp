// How PC attributes look on terminals of each colour depth, and the characters sent
// where Unicode cannot be shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/posix/terminfo_terminal.h"

namespace lectern {
namespace {

std::string Describe(const CellLook& l) {
  char text[96];
  std::snprintf(text, sizeof text, "fg %d bg %d%s%s%s%s%s", l.foreground, l.background, l.bold ? " bold" : "",
                l.underline ? " underline" : "", l.reverse ? " reverse" : "", l.blink ? " blink" : "",
                l.blank ? " blank" : "");
  return text;
}

struct Case {
  std::uint8_t attr;
  bool blinking;
  ColourDepth depth;
  CellLook look;
};

constexpr auto k16 = ColourDepth::kSixteen;
constexpr auto k8 = ColourDepth::kEight;
constexpr auto kMono = ColourDepth::kMonochrome;

const Case kCases[] = {
    // PC order (blue 1, red 4, brown 6, cyan 3) to ANSI order (blue 4, red 1, yellow 3, cyan 6).
    {0x07, false, k16, {.foreground = 7, .background = 0}},
    {0x14, false, k16, {.foreground = 1, .background = 4}},
    {0x36, false, k16, {.foreground = 3, .background = 6}},
    {0x0E, false, k16, {.foreground = 11, .background = 0}},  // yellow is bright brown
    {0x70, false, k16, {.foreground = 0, .background = 7}},
    // Bit 7: a bright background with blinking off, blinking on the dark one otherwise.
    {0x9F, false, k16, {.foreground = 15, .background = 12}},
    {0x9F, true, k16, {.foreground = 15, .background = 4, .blink = true}},
    {0xF0, false, k16, {.foreground = 0, .background = 15}},
    {0x11, false, k16, {.foreground = 4, .background = 4, .blank = true}},
    {0x08, false, k16, {.foreground = 8, .background = 0}},  // dark grey on black shows
    // Eight colours: bright foreground as bold, bright background as the dark one.
    {0x1F, false, k8, {.foreground = 7, .background = 4, .bold = true}},
    {0x9F, false, k8, {.foreground = 7, .background = 4, .bold = true}},
    {0x00, false, k8, {.foreground = 0, .background = 0, .blank = true}},
    {0x88, false, k8, {.foreground = 0, .background = 0, .blank = true}},
    // ... except where that gives text the colour of its background: the bright one of
    // the two takes the nearest colour that differs from the other.
    {0x80, false, k8, {.foreground = 0, .background = 7}},                // black on dark grey: on light grey
    {0x08, false, k8, {.foreground = 7, .background = 0}},                // dark grey on black: light grey
    {0x6E, false, k8, {.foreground = 2, .background = 3, .bold = true}},  // yellow on brown: light green
    {0xEE, true, k8, {.foreground = 2, .background = 3, .bold = true, .blink = true}},
    {0xF7, false, k8, {.foreground = 7, .background = 6}},  // grey on white: on cyan
    {0x19, false, k8, {.foreground = 5, .background = 4}},  // light blue on blue: magenta
    // Monochrome, as the monochrome adapter reads attributes.
    {0x07, false, kMono, {}},
    {0x0F, false, kMono, {.bold = true}},
    {0x01, false, kMono, {.underline = true}},
    {0x09, false, kMono, {.bold = true, .underline = true}},
    {0x70, false, kMono, {.reverse = true}},
    {0x78, false, kMono, {.bold = true, .reverse = true}},
    {0x00, false, kMono, {.blank = true}},
    {0x87, true, kMono, {.blink = true}},
    {0xF0, false, kMono, {.reverse = true}},
    {0x30, false, kMono, {.reverse = true}},  // dark text on a colour
    {0x1F, false, kMono, {.bold = true}},     // light text on a dark colour
};

TEST(TerminalLook, AttributesAtEachColourDepth) {
  for (const Case& c : kCases) {
    char name[48];
    std::snprintf(name, sizeof name, "attr %02X blinking %d depth %d", c.attr, c.blinking, static_cast<int>(c.depth));
    EXPECT_EQ(Describe(LookOf(c.attr, c.blinking, c.depth)), Describe(c.look)) << name;
  }
}

// Whatever the attribute, in colour a cell shows nothing only when the PC would show
// nothing (foreground equal to the background it has in that blink mode), and otherwise
// never the foreground in the background's colour.
TEST(TerminalLook, TextNeverTakesTheColourOfItsBackground) {
  for (const ColourDepth depth : {k16, k8}) {
    for (const bool blinking : {false, true}) {
      for (int attr = 0; attr < 256; ++attr) {
        const int fg = attr & 0x0F;
        const int bg = blinking ? (attr >> 4) & 7 : attr >> 4;
        const CellLook look = LookOf(static_cast<std::uint8_t>(attr), blinking, depth);
        char name[48];
        std::snprintf(name, sizeof name, "attr %02X blinking %d depth %d", attr, blinking, static_cast<int>(depth));
        EXPECT_EQ(look.blank, fg == bg) << name;
        if (fg != bg) {
          EXPECT_NE(look.foreground, look.background) << name;
        }
      }
    }
  }
}

TEST(TerminalLook, AsciiFallbacksArePrintableAndKeepTheShapes) {
  for (int code = 0; code < 256; ++code) {
    const char c = AsciiFallback(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(c, code);
    }
  }
  const std::string shapes = {AsciiFallback(0xB3), AsciiFallback(0xC4), AsciiFallback(0xC9), AsciiFallback(0xDB),
                              AsciiFallback(0x82), AsciiFallback(0xAE), AsciiFallback(0xAF)};
  EXPECT_EQ(shapes, "|-+#e<>");
}

}  // namespace
}  // namespace lectern
