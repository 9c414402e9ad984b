// The launcher's installation: its state, the swap engine over the viewer's conventional
// memory, and the program lookup's hooks connected to the engine's operations.
#include <memory>

#include "launcher/launch_lines.h"
#include "pc/swap_engine.h"

namespace lectern {

void InstallLauncher(Viewer& viewer) {
  const Services& services = viewer.services;
  const std::uint32_t heapTop = services.arena != nullptr ? services.arena->HeapTop() : 0;
  auto launcher = std::make_shared<Launcher>(viewer.process, viewer.console.Time(), services.programs, heapTop);
  if (services.arena != nullptr) {
    auto engine =
        std::make_shared<SwapEngine>(*services.arena, services.expandedMemory, services.programs, viewer.process);
    engine->Install();
    engine->UseEms = true;
    SwapHooks& hooks = launcher->lookup.hooks;
    hooks.prepare = [engine](std::uint32_t top, std::string_view path) { return engine->SwapPrepare(top, path); };
    hooks.run = [engine](std::string_view path, std::string_view line) { return engine->SwapRun(path, line); };
    hooks.release = [engine] { engine->SwapRelease(); };
  }
  viewer.hooks.ChooseProgram = [launcher](Viewer& v) { ChooseProgram(v, *launcher); };
}

}  // namespace lectern
