// The entry: checks the command line, finds the manuscript bound to this executable,
// takes the terminal, and runs the viewer on the real machine.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/clock.h"
#include "platform/expanded_memory.h"
#include "platform/memory_arena.h"
#include "platform/ncurses_terminal.h"
#include "platform/printer_port.h"
#include "platform/process.h"
#include "platform/program_exec.h"
#include "platform/terminal_guard.h"
#include "platform/video_bios.h"
#include "store/image_file.h"
#include "viewer/app.h"

namespace {

std::vector<std::uint8_t> ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lectern;
  std::setlocale(LC_ALL, "");
  RealProcess process(argc, argv);

  // A wrong colour number is answered on the normal screen, before the terminal is taken.
  if (ParseSchemeArgument(process.Arguments()) == kSchemeArgumentInvalid) {
    std::fputs("\nValid colours 0..18\n", stdout);
    return 0;
  }

  MemoryArena arena;
  {
    const std::vector<std::uint8_t> self = ReadWholeFile("/proc/self/exe");
    if (self.empty()) return Fail("lectern: cannot read its own executable");
    const image::Extracted found = image::ExtractImage(self);
    if (found.error != image::ExtractError::kNone)
      return Fail(std::string("lectern: ") + image::ExtractErrorMessage(found.error));
    if (!arena.LoadImage(found.image))
      return Fail(std::string("lectern: ") + image::ExtractErrorMessage(image::ExtractError::kDamaged));
  }

  if (const std::string problem = TerminalProblem(STDIN_FILENO, STDOUT_FILENO); !problem.empty()) return Fail(problem);

  // The handlers go in before the terminal is taken, so that ncurses leaves them alone.
  TerminalGuard guard(process);
  std::string error;
  std::unique_ptr<NcursesTerminal> terminal = NcursesTerminal::Open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!terminal) return Fail("lectern: " + error);
  if (const std::string problem = SizeProblem(terminal->Columns(), terminal->Rows()); !problem.empty()) {
    terminal->Restore();
    return Fail(problem);
  }
  guard.Protect(terminal.get());
  terminal->WatchDescriptor(guard.WakeFd(), [&guard] { guard.ActOnSignal(); });
  terminal->OnHangup([&guard] { guard.HangUp(); });
  process.Exits().Install([&terminal] { terminal->Restore(); });

  RealClock clock;
  Machine machine{process, *terminal, clock,
                  terminal->HasColours() ? DisplayProfile::ColourVga() : DisplayProfile::Monochrome(), arena.Image()};
  machine.services.arena = &arena;
  // Expanded memory and the swap files for the programs that the manuscript runs.
  ExpandedMemory expandedMemory;
  PosixPrograms programs({}, &guard);
  machine.services.expandedMemory = &expandedMemory;
  machine.services.programs = &programs;
  const std::string searchPath = process.GetEnv("PATH");
  PosixPrinter printer(PrinterDestination::FromSetting(process.GetEnv("LECTERN_PRINTER"), searchPath), searchPath);
  machine.services.printer = &printer;
  RunViewer(machine, InstallCommands);
}
