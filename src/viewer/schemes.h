// The nineteen colour schemes, the attributes derived from them, and the blink switch.
#pragma once

#include <array>
#include <cstdint>

#include "viewer/viewer.h"

namespace lectern {

struct SchemeColours {
  std::uint8_t NormalAttr, BoldAttr, ItalicAttr, UnderlineAttr, BarAttr;
};

// Schemes 0 to 18 as a colour display shows them. Scheme 1 is a placeholder: its
// colours come from the manuscript header. Scheme 0 on a display without colours
// shows bold, italic and underline alike (kMonoScheme0).
constexpr std::array<SchemeColours, image::kLastScheme + 1> kSchemes = {{
    {0x07, 0x0E, 0x0A, 0x0F, 0x70},  // 0
    {0x07, 0x0E, 0x0A, 0x0F, 0x70},  // 1: from the header
    {0x07, 0x0C, 0x0E, 0x0A, 0x40},  // 2
    {0x07, 0x0E, 0x0F, 0x03, 0x80},  // 3
    {0x07, 0x0F, 0x0E, 0x03, 0x1E},  // 4
    {0x0F, 0x0E, 0x0B, 0x0A, 0x4F},  // 5
    {0x02, 0x03, 0x0E, 0x0F, 0x80},  // 6
    {0x0E, 0x0F, 0x0A, 0x0B, 0x1F},  // 7
    {0x03, 0x0F, 0x0E, 0x04, 0x90},  // 8
    {0x03, 0x0F, 0x02, 0x04, 0x30},  // 9
    {0x1F, 0x1E, 0x1A, 0x1C, 0x90},  // 10
    {0x1F, 0x1E, 0x1A, 0x13, 0x70},  // 11
    {0x1F, 0x1E, 0x1A, 0x1B, 0x30},  // 12
    {0x1E, 0x1F, 0x1B, 0x17, 0x70},  // 13
    {0x1A, 0x1F, 0x1E, 0x1B, 0x90},  // 14
    {0x9F, 0x9E, 0x9A, 0x9B, 0x70},  // 15
    {0x5E, 0x5F, 0x5A, 0x5B, 0x40},  // 16
    {0x8F, 0x8E, 0x8A, 0x8B, 0x70},  // 17
    {0xF0, 0xF1, 0xF4, 0xF2, 0x70},  // 18
}};
constexpr SchemeColours kMonoScheme0 = {0x07, 0x0E, 0x0E, 0x0E, 0x70};

// Sets the five scheme attributes for scheme n; numbers above 18 give scheme 18.
void ApplyScheme(Viewer& viewer, int n);
// Alt-C: the next scheme on a colour display (18 wraps to 0), redrawn; elsewhere nothing.
void NextScheme(Viewer& viewer);
// PromptAttr for the scheme in use: 0F where the bar's background would swallow a blue
// prompt (schemes 4 and 7) and on displays without colours, else 1F.
void SetPromptAttr(Viewer& viewer);
// Bright backgrounds instead of blinking (off) and back (on), by DisplayClass.
void BlinkOff(Viewer& viewer, DisplayKind displayClass);
void BlinkOn(Viewer& viewer, DisplayKind displayClass);

}  // namespace lectern
