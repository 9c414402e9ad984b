// The one place where the commands of the layers above the viewer core (find, output,
// the menus and help, the launcher) are put into the viewer's hooks. The entry and the
// test rig both call it, so a reader and the tests get the same wiring.
#pragma once

#include <memory>

#include "menus/pick_list.h"
#include "output/output_scope.h"
#include "search/find.h"

namespace lectern {

class Viewer;

// The state that each command keeps for the run, shared with the hooks that use it. The
// viewer never sees it; the entry can let it go (the hooks hold it), tests look into it.
struct InstalledCommands {
  std::shared_ptr<FindState> find;
  std::shared_ptr<MenuState> menu;
  std::shared_ptr<OutputState> output;
};

// Sets every hook in viewer.hooks. Runs after the toolkit is built and before start-up,
// so that start-up can already open the menu.
InstalledCommands InstallCommands(Viewer& viewer);

}  // namespace lectern
