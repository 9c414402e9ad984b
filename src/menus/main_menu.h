// The main menu (the table of contents over the pick list) and the information screen.
#pragma once

#include <cstdint>

#include "menus/pick_list.h"
#include "viewer/viewer.h"

namespace lectern {

// The colours of a menu style on a colour display or not. The style is read as it
// stands (the replacement of a value above 50 is the menu's own business); the
// header's MenuScreenAttr and MenuSelectAttr serve colour style 1.
[[nodiscard]] MenuColours MenuStyleColours(std::uint8_t menuStyle, bool colourDisplay, std::uint8_t menuScreenAttr,
                                           std::uint8_t menuSelectAttr);

struct PanelColour {
  std::uint8_t foreground;
  std::uint8_t background;
};
// The information window and the help panel: white on blue on a colour display, light
// grey on black otherwise.
[[nodiscard]] PanelColour PanelColours(const Viewer& viewer);

// The menu of section titles; Enter jumps to the chosen section, "C" returns with the
// page unchanged. Both redraw the bars and the page. The reader's quit ends the process.
void MainMenu(Viewer& viewer, MenuState& menu);

// The information lines in a framed window until any key; the screen and cursor under
// it come back exactly as they were.
void InfoScreen(Viewer& viewer);

}  // namespace lectern
