// The eight-colour mapping against the colour science it stands for: the nearest colour
// as CIELAB distances from the VGA palette's sRGB values give it.
#include "text/pc_colours.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace lectern::pc_colours {
namespace {

// Indexed by colour number: bit 0 adds blue, bit 1 green, bit 2 red and bit 3 intensity. Brown, 6,
// breaks the pattern with green at 55h instead of AAh.
constexpr std::uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

struct Lab {
  double l, a, b;
};

// Undoes the sRGB curve, goes to XYZ and divides by the white point, so white comes out near x = y
// = z = 1, which is Lab 100, 0, 0.
Lab LabOf(const std::uint8_t (&rgb)[3]) {
  auto linear = [](std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  // Near zero a straight line replaces the cube root; black gives 16/116, which makes its
  // lightness 0.
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double Distance(int first, int second) {
  const Lab p = LabOf(kPalette[first]), q = LabOf(kPalette[second]);
  return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// Colours with taken as their low three bits are skipped: taken 1 rules out both 1 and 9. Ties
// keep the lower number.
int Nearest(int colour, int first, int last, int taken) {
  int best = -1;
  for (int c = first; c <= last; ++c)
    if ((c & 7) != taken && (best < 0 || Distance(colour, c) < Distance(colour, best))) best = c;
  return best;
}

// The mapping as its description says, computed here with the maths library.
EightColours Expected(int foreground, int background) {
  int fg = foreground, bg = background & 7;
  // Only different colours with the same low three bits are moved: 9 on 1 gets a new foreground
  // out of 0 to 15, 1 on 9 a new background out of 0 to 7, measured from the bright 9. 7 on 7
  // stays.
  if (foreground != background && (foreground & 7) == bg) {
    if (foreground & 8)
      fg = Nearest(foreground, 0, 15, bg);
    else
      bg = Nearest(background, 0, 7, foreground);
  }
  return {SwapOrder(fg & 7), SwapOrder(bg), (fg & 8) != 0};
}

TEST(PcColours, EightColoursAsTheNearestColourInCielab) {
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 16; ++bg) EXPECT_EQ(OnEightColours(fg, bg), Expected(fg, bg)) << fg << " on " << bg;
}

}  // namespace
}  // namespace lectern::pc_colours
