// The send command: the scope, a file name, append or overwrite, then the lines as plain
// text with the styles in angle brackets.
#pragma once

#include "output/output_scope.h"
#include "viewer/viewer.h"

namespace lectern {

void SendToFile(Viewer& viewer, OutputState& output);

}  // namespace lectern
