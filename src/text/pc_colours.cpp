// The nearest distinct colour for terminals of eight colours.
#include "text/pc_colours.h"

#include <array>
#include <cmath>

namespace lectern::pc_colours {

namespace {

// The sixteen colours as a VGA shows them, in PC order.
constexpr std::uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

struct Lab {
  double l, a, b;
};

// CIELAB (D65 white) of an sRGB colour: distances in it follow how far apart colours
// look, where the palette's own numbers tie (dark grey is as far from black in RGB as
// from blue, red and light grey).
Lab LabOf(const std::uint8_t (&rgb)[3]) {
  auto linear = [](std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double Distance(int first, int second) {
  static const std::array<Lab, 16> lab = [] {
    std::array<Lab, 16> table{};
    for (int c = 0; c < 16; ++c) table[c] = LabOf(kPalette[c]);
    return table;
  }();
  const Lab& p = lab[first];
  const Lab& q = lab[second];
  return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// Of the PC colours first..last whose dark colour is not taken, the one nearest to
// colour (the lowest number on a tie).
int Nearest(int colour, int first, int last, int taken) {
  int best = -1;
  for (int c = first; c <= last; ++c)
    if ((c & 7) != taken && (best < 0 || Distance(colour, c) < Distance(colour, best))) best = c;
  return best;
}

}  // namespace

EightColours OnEightColours(int foreground, int background) {
  foreground &= 15;
  background &= 15;
  int fg = foreground, bg = background & 7;
  if (foreground != background && (foreground & 7) == bg) {
    if (foreground & 8)
      fg = Nearest(foreground, 0, 15, bg);  // bold still makes a bright one bright
    else
      bg = Nearest(background, 0, 7, foreground);  // a background cannot be bold
  }
  return {SwapOrder(fg & 7), SwapOrder(bg), (fg & 8) != 0};
}

}  // namespace lectern::pc_colours
