// The menus' hooks.
#include "menus/menus.h"

#include "menus/help_viewer.h"
#include "menus/main_menu.h"
#include "viewer/navigation.h"

namespace lectern {

std::shared_ptr<MenuState> InstallMenus(Viewer& viewer) {
  // Both lambdas copy this pointer, so the state lives as long as the hooks, even if the caller
  // drops the result.
  auto menu = std::make_shared<MenuState>();
  viewer.hooks.start.push_back([menu](Viewer& v) {
    menu->MenuSelection = 1;
    // Set before the menu opens, because PickList derives its columns from it.
    menu->MenuItemWidth = SectionTitleWidth(v);
  });
  viewer.hooks.MainMenu = [menu](Viewer& v) { MainMenu(v, *menu); };
  viewer.hooks.InfoScreen = InfoScreen;
  viewer.hooks.ShowHelp = ShowHelp;
  return menu;
}

}  // namespace lectern
