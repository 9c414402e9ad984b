// The one place where the commands of the layers above the viewer core (find, output,
// the menus and help, the launcher) are put into the viewer's hooks. The entry and the
// test rig both call it, so a reader and the tests get the same wiring.
#pragma once

namespace lectern {

class Viewer;

// Sets every hook in viewer.hooks. Runs after the toolkit is built and before start-up,
// so that start-up can already open the menu.
void InstallCommands(Viewer& viewer);

}  // namespace lectern
