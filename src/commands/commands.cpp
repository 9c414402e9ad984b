// Every command above the viewer core, installed into the viewer's hooks.
#include "commands/commands.h"

#include "output/output.h"
#include "viewer/viewer.h"

namespace lectern {

void InstallCommands(Viewer& viewer) {
  // Each command library adds its hooks here.
  InstallOutput(viewer);
}

}  // namespace lectern
