// The entry: checks the command line, finds the manuscript bound to this executable,
// takes the terminal, and runs the viewer on the real machine.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "host/posix/own_executable.h"
#include "host/posix/posix_printer.h"
#include "host/posix/posix_programs.h"
#include "host/posix/real_clock.h"
#include "host/posix/terminal_guard.h"
#include "host/posix/terminfo_terminal.h"
#include "pc/expanded_memory.h"
#include "pc/memory_arena.h"
#include "pc/process.h"
#include "pc/video_bios.h"
#include "store/image.h"
#include "store/image_file.h"
#include "text/error.h"
#include "viewer/app.h"

namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lectern;
  // Only the character set is taken from the locale (how the terminal shows characters):
  // numbers, messages and the rest stay as the program writes them.
  std::setlocale(LC_CTYPE, "");
  RealProcess process(argc, argv);

  // A wrong colour number is answered on the normal screen, before the terminal is taken.
  if (const Error refusal = SchemeArgumentRefusal(process.Arguments())) {
    std::fputs(("\n" + *refusal + "\n").c_str(), stdout);
    return 0;
  }

  MemoryArena arena;
  {
    // Only the tail is read (after the first page, by which the file is known): the
    // trailer, then the image before it.
    const int self = OpenOwnExecutable();
    if (self < 0) return Fail("lectern: cannot read its own executable");
    // Straight into the arena, where the viewer reads it.
    const std::span<std::uint8_t> space = arena.ImageSpace(image::kImageSize);
    image::ExtractError error = image::ReadAttachedImage(
        self, space, MemoryArena::kOwnMapping ? image::Space::kOwnMapping : image::Space::kZeroed);
    close(self);
    // The reader has held the header to the store's limits as well as to its checksum.
    if (error != image::ExtractError::kNone) return Fail(std::string("lectern: ") + image::ExtractErrorMessage(error));
  }

  if (const Error problem = TerminalProblem(STDIN_FILENO, STDOUT_FILENO)) return Fail(*problem);

  // The handlers go in before the terminal is taken: a fault while it is taken gives it back.
  TerminalGuard guard(process);
  std::string error;
  std::unique_ptr<TerminfoTerminal> terminal = TerminfoTerminal::Open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!terminal) return Fail("lectern: " + error);
  if (const Error problem = SizeProblem(terminal->Columns(), terminal->Rows())) {
    terminal->Restore();
    return Fail(*problem);
  }
  guard.Protect(terminal.get());
  terminal->WatchDescriptor(guard.WakeFd(), [&guard, &terminal] {
    guard.ActOnSignal();
    if (guard.TakeResize()) terminal->FollowSize();
    if (guard.TakeStop()) terminal->StopAsJob();
  });
  terminal->OnHangup([&guard] { guard.HangUp(); });
  process.Exits().Install([&terminal] { terminal->Restore(); });

  RealClock clock;
  Machine machine{process, *terminal, clock,
                  terminal->HasColours() ? DisplayProfile::ColourVga() : DisplayProfile::Monochrome(), arena.Image()};
  machine.services.arena = &arena;
  // Expanded memory and the swap files for the programs that the manuscript runs.
  ExpandedMemory expandedMemory;
  PosixPrograms programs({}, &guard, STDIN_FILENO);
  machine.services.expandedMemory = &expandedMemory;
  machine.services.programs = &programs;
  const std::string searchPath = process.GetEnv("PATH");
  PosixPrinter printer(PosixPrinter::Setting{process.GetEnv("LECTERN_PRINTER")}, searchPath);
  machine.services.printer = &printer;
  RunViewer(machine, InstallCommands);
}
