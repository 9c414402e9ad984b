// Every command above the viewer core, installed into the viewer's hooks.
#include "commands/commands.h"

#include "menus/menus.h"
#include "viewer/viewer.h"

namespace lectern {

void InstallCommands(Viewer& viewer) {
  // Each command library adds its hooks here.
  InstallMenus(viewer);
}

}  // namespace lectern
