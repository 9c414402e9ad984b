// Every command above the viewer core, installed into the viewer's hooks.
#include "commands/commands.h"

#include "launcher/launch_lines.h"
#include "menus/menus.h"
#include "output/output.h"
#include "search/find.h"
#include "viewer/viewer.h"

namespace lectern {

InstalledCommands InstallCommands(Viewer& viewer) {
  // Each command library adds its hooks here.
  InstalledCommands installed;
  installed.find = InstallFind(viewer);
  installed.menu = InstallMenus(viewer);
  InstallLauncher(viewer);
  installed.output = InstallOutput(viewer);
  return installed;
}

}  // namespace lectern
