// Installs the print and send commands.
#include "output/output.h"

#include <memory>

#include "output/printer.h"
#include "output/send_file.h"

namespace lectern {

std::shared_ptr<OutputState> InstallOutput(Viewer& viewer) {
  // Each hook captures its own copy of the pointer, so the state lives as long as a hook does,
  // even if the caller drops the returned one.
  auto state = std::make_shared<OutputState>();
  viewer.hooks.start.push_back([state](Viewer&) { state->send.SendFileName.clear(); });
  viewer.hooks.PrintText = [state](Viewer& v) { PrintText(v, *state); };
  viewer.hooks.SendToFile = [state](Viewer& v) { SendToFile(v, *state); };
  return state;
}

}  // namespace lectern
