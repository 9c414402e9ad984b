// The menus' hooks.
#include "menus/menus.h"

#include "menus/help_viewer.h"
#include "menus/main_menu.h"

namespace lectern {

void InstallMenus(Viewer& viewer) {
  viewer.hooks.MainMenu = MainMenu;
  viewer.hooks.InfoScreen = InfoScreen;
  viewer.hooks.ShowHelp = ShowHelp;
}

}  // namespace lectern
