// The output commands as the viewer's hooks.
#pragma once

#include <memory>

namespace lectern {

class Viewer;
struct OutputState;

// Sets the print and send hooks; both share one OutputState for the run, whose file name
// start-up clears. Returns that state.
std::shared_ptr<OutputState> InstallOutput(Viewer& viewer);

}  // namespace lectern
