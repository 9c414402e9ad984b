// The output commands as the viewer's hooks.
#pragma once

namespace lectern {

class Viewer;

// Sets the print and send hooks; both share one OutputState for the run.
void InstallOutput(Viewer& viewer);

}  // namespace lectern
