// The nearest distinct colour for terminals of eight colours.
#include "text/pc_colours.h"

namespace lectern::pc_colours {

namespace {

struct Lab {
  double l, a, b;
};

// The sixteen colours as a VGA shows them (00, 55, AA and FF in sRGB), in PC order, in
// CIELAB (D65 white): distances in it follow how far apart colours look, where the
// palette's own numbers tie (dark grey is as far from black in RGB as from blue, red and
// light grey). Worked out once (tests/text/pc_colours_test.cpp holds the formula): at
// run time the conversion would take the maths library, which the viewer does not
// otherwise load.
constexpr Lab kLab[16] = {{0, 0, 0},
                          {19.648210815542768, 58.448615077311445, -79.605410528418389},
                          {60.559867572294976, -63.605870884165142, 61.389252655111605},
                          {63.053992545843286, -35.48365612016169, -10.434202255332981},
                          {35.095159401528626, 59.122166149808805, 49.412052348586862},
                          {40.325536009646278, 72.513447889853254, -44.903258353441174},
                          {45.693099678211588, 30.611961601253736, 54.871132241402996},
                          {69.610165830036976, 0.0038823471877891258, -0.0076814345103315418},
                          {36.145850839719834, 0.0023647693635497902, -0.0046788244635331822},
                          {46.509638581414627, 51.112401508872033, -84.208448086699988},
                          {88.973111253567708, -74.231204215097321, 65.932315604411883},
                          {91.98522355468269, -42.439440734189539, -12.748929012589993},
                          {60.259927773229748, 64.221144413813263, 36.541985592194251},
                          {65.73075388186551, 82.595856517561401, -52.227525651358263},
                          {97.404218885094693, -19.416997819081182, 77.3099260510119},
                          {100, 0.0052604999583039103, -0.010408184525312336}};

// The square of the distance between two colours: it orders them as the distance does.
double SquaredDistance(int first, int second) {
  const Lab& p = kLab[first];
  const Lab& q = kLab[second];
  return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// Of the PC colours first..last whose dark colour is not taken, the one nearest to
// colour (the lowest number on a tie).
int Nearest(int colour, int first, int last, int taken) {
  int best = -1;
  for (int c = first; c <= last; ++c)
    if ((c & 7) != taken && (best < 0 || SquaredDistance(colour, c) < SquaredDistance(colour, best))) best = c;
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
