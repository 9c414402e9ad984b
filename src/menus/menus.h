// The menus and help put into the viewer's hooks.
#pragma once

#include <memory>

#include "menus/pick_list.h"
#include "viewer/viewer.h"

namespace lectern {

// MainMenu (M, F10, Esc with section titles, and the first screen), InfoScreen (I) and
// ShowHelp (F1, H). The menu keeps one MenuState for the run, which start-up sets: the
// first entry selected, the width the section titles were given. Returns that state.
std::shared_ptr<MenuState> InstallMenus(Viewer& viewer);

}  // namespace lectern
