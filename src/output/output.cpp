// Installs the print and send commands.
#include "output/output.h"

#include <memory>

#include "output/printer.h"
#include "output/send_file.h"

namespace lectern {

void InstallOutput(Viewer& viewer) {
  auto state = std::make_shared<OutputState>();
  viewer.hooks.PrintText = [state](Viewer& v) { PrintText(v, *state); };
  viewer.hooks.SendToFile = [state](Viewer& v) { SendToFile(v, *state); };
}

}  // namespace lectern
