// The main menu's colours, its jump to the chosen section, and the information window.
#include "menus/main_menu.h"

#include <algorithm>
#include <array>

#include "viewer/bars.h"
#include "viewer/block.h"
#include "viewer/renderer.h"
#include "viewer/schemes.h"

namespace lectern {

namespace {

// A style above this is taken as style 1 (once, in the header's copy) on a colour display.
constexpr std::uint8_t kHighestMenuStyle = 50;

struct StyleColours {
  std::uint8_t screen;
  std::uint8_t selection;
};

// Colour styles 2..10 (style 1 takes its colours from the header).
constexpr std::array<StyleColours, 9> kStyles = {{
    {MakeAttr(7, 0), MakeAttr(0, 3)},    // 2: light grey on black, black on cyan
    {MakeAttr(7, 0), MakeAttr(0, 4)},    // 3: black on red
    {MakeAttr(15, 4), MakeAttr(0, 3)},   // 4: white on red
    {MakeAttr(15, 2), MakeAttr(2, 0)},   // 5: white on green, green on black
    {MakeAttr(2, 0), MakeAttr(0, 7)},    // 6: green on black, black on light grey
    {MakeAttr(2, 0), MakeAttr(0, 2)},    // 7: black on green
    {MakeAttr(15, 6), MakeAttr(0, 14)},  // 8: white on brown, black on yellow
    {MakeAttr(15, 9), MakeAttr(15, 0)},  // 9: white on light blue, white on black
    {MakeAttr(15, 9), MakeAttr(0, 15)},  // 10: black on white
}};

// Information lines are centred between these columns, line i in row 7 + i.
constexpr int kInfoLeft = 10, kInfoRight = 70, kInfoRowBase = 7;

}  // namespace

MenuColours MenuStyleColours(std::uint8_t menuStyle, bool colourDisplay, std::uint8_t menuScreenAttr,
                             std::uint8_t menuSelectAttr) {
  if (!colourDisplay) return {15, 0, MakeAttr(0, 7)};
  int style = menuStyle % 10;
  if (style == 0) style = 10;
  const StyleColours colours = style == 1 ? StyleColours{menuScreenAttr, menuSelectAttr} : kStyles[style - 2];
  return {static_cast<std::uint8_t>(colours.screen & 0x0F), static_cast<std::uint8_t>(colours.screen >> 4),
          colours.selection};
}

PanelColour PanelColours(const Viewer& viewer) {
  if (viewer.screen.IsColourDisplay()) return {15, 1};
  return {7, 0};
}

void MainMenu(Viewer& viewer, MenuState& menu) {
  ViewState& state = viewer.state;
  image::Manuscript& manuscript = viewer.manuscript;
  // The bright backgrounds of styles 8 to 10 need blinking off.
  BlinkOff(viewer, state.DisplayClass);
  const bool colour = viewer.screen.IsColourDisplay();
  if (colour && manuscript.MenuStyle() > kHighestMenuStyle) manuscript.SetMenuStyle(1);
  const MenuColours colours =
      MenuStyleColours(manuscript.MenuStyle(), colour, manuscript.MenuScreenAttr(), manuscript.MenuSelectAttr());

  viewer.windows.FillRect(1, 1, TextMemory::kColumns, state.ScreenRows, colours.foreground, colours.background, ' ');
  PickList(viewer, menu, colours);
  if (viewer.PromptKey != plain::kEsc) {
    const std::uint16_t start = manuscript.SectionStart(menu.MenuSelection);
    // The header is trusted to name a line of the text; a start outside it would leave
    // nothing to show, so the page stays where it was.
    if (start >= 1 && start <= state.TotalLines) state.TopLine = start;
  }
  // After a cancel too: the page comes back as it was.
  DrawBars(viewer);
  UpdateBlock(viewer);
  DrawPage(viewer);
  // The list left the console in its own colours; the prompts expect the text's.
  UseNormalAttr(viewer);
}

void InfoScreen(Viewer& viewer) {
  const PanelColour panel = PanelColours(viewer);
  if (!viewer.windows.OpenWindow(8, 6, 72, 20, panel.foreground, panel.background, 1)) return;
  viewer.console.SetTextAttr(MakeAttr(panel.foreground, panel.background));
  const int lines = std::min<int>(viewer.manuscript.InfoLineCount(), image::kMaxInfoLines);
  for (int i = 1; i <= lines; ++i)
    viewer.screen.CentreColours(kInfoLeft, kInfoRight, kInfoRowBase + i, panel.foreground, panel.background,
                                ShortString(viewer.manuscript.InfoLine(i)));
  (void)viewer.keyboard.GetKey();
  viewer.windows.CloseWindow();
  // The window gave back the bars with the text, so only the attribute is set again.
  UseNormalAttr(viewer);
}

}  // namespace lectern
