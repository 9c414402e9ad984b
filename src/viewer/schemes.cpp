// Colour schemes and the blink switch.
#include "viewer/schemes.h"

#include "viewer/bars.h"
#include "viewer/renderer.h"

namespace lectern {

namespace {

constexpr std::uint8_t kCgaBlinkOff = 0x09;  // 80-column text, video on, blink bit clear
// The value above plus the blink bit: 0x09 + 0x20 = 0x29. The register is written whole, so the
// other bits are repeated.
constexpr std::uint8_t kCgaBlinkOn = 0x29;

// Leaves MarkAttr, PromptAttr and FoundAttr as they were; those are set separately.
void SetColours(ColourScheme& scheme, const SchemeColours& colours) {
  scheme.NormalAttr = colours.NormalAttr;
  scheme.BoldAttr = colours.BoldAttr;
  scheme.ItalicAttr = colours.ItalicAttr;
  scheme.UnderlineAttr = colours.UnderlineAttr;
  scheme.BarAttr = colours.BarAttr;
}

}  // namespace

// Changes the attributes only: the manuscript's scheme number and the screen stay as they are, so
// a caller stores the number and redraws itself. Negative numbers count as scheme 0.
void ApplyScheme(Viewer& viewer, int n) {
  if (n <= 0) {
    SetColours(viewer.scheme, viewer.screen.IsColourDisplay() ? kSchemes[0] : kMonoScheme0);
  } else if (n == 1) {
    const image::Manuscript& m = viewer.manuscript;
    SetColours(viewer.scheme, {m.CustomNormalAttr(), m.CustomBoldAttr(), m.CustomItalicAttr(), m.CustomUnderlineAttr(),
                               m.CustomBarAttr()});
  } else {
    // The cap keeps the index inside the table: 25 reads entry 18.
    SetColours(viewer.scheme, kSchemes[n > image::kLastScheme ? image::kLastScheme : n]);
  }
}

void SetPromptAttr(Viewer& viewer) {
  // The number comes from the manuscript, not from the last ApplyScheme, so a new scheme must be
  // stored there before this call.
  const std::uint8_t n = viewer.manuscript.SchemeNumber();
  // Schemes 4 and 7 have a blue bar, on which a blue prompt would not stand out.
  if (!viewer.screen.IsColourDisplay() || n == 4 || n == 7)
    viewer.scheme.PromptAttr = MakeAttr(15, 0);
  else
    viewer.scheme.PromptAttr = MakeAttr(15, 1);
}

void NextScheme(Viewer& viewer) {
  if (!viewer.screen.IsColourDisplay()) return;
  const std::uint8_t n = viewer.manuscript.SchemeNumber();
  // Stored before the calls below, since both read it back. Testing with >= also brings a number
  // above 18 back to 0.
  viewer.manuscript.SetSchemeNumber(n >= image::kLastScheme ? 0 : static_cast<std::uint8_t>(n + 1));
  ApplyScheme(viewer, viewer.manuscript.SchemeNumber());
  SetPromptAttr(viewer);
  DrawBars(viewer);
  DrawPage(viewer);
}

// With blinking off, the top bit of an attribute brightens the background: scheme 8's bar, 0x90,
// shows bright blue instead of blinking on blue. Monochrome and unknown displays are left alone.
void BlinkOff(Viewer& viewer, DisplayKind displayClass) {
  VideoBios& bios = viewer.console.Bios();
  if (displayClass == DisplayKind::kCga)
    bios.WriteCgaModeRegister(kCgaBlinkOff);
  else if (displayClass == DisplayKind::kEgaOrVga)
    bios.SetBlinking(false);
}

// Must get the same display kind as BlinkOff did, so that the switch is undone by the route that
// made it; Shutdown passes the stored DisplayClass.
void BlinkOn(Viewer& viewer, DisplayKind displayClass) {
  VideoBios& bios = viewer.console.Bios();
  if (displayClass == DisplayKind::kCga)
    bios.WriteCgaModeRegister(kCgaBlinkOn);
  else if (displayClass == DisplayKind::kEgaOrVga)
    bios.SetBlinking(true);
}

}  // namespace lectern
