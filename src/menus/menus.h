// The menus and help put into the viewer's hooks.
#pragma once

#include "viewer/viewer.h"

namespace lectern {

// MainMenu (M, F10, Esc with section titles, and the first screen), InfoScreen (I) and
// ShowHelp (F1, H).
void InstallMenus(Viewer& viewer);

}  // namespace lectern
