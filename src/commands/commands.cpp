// Every command above the viewer core, installed into the viewer's hooks.
#include "commands/commands.h"

#include "launcher/launch_lines.h"
#include "menus/menus.h"
#include "output/output.h"
#include "search/find.h"
#include "viewer/viewer.h"

namespace lectern {

void InstallCommands(Viewer& viewer) {
  // Each command library adds its hooks here.
  InstallFind(viewer);
  InstallMenus(viewer);
  InstallLauncher(viewer);
  InstallOutput(viewer);
}

}  // namespace lectern
