// The entry of the web edition: the page has put the bound image (with its trailer) at
// /lectern/book and HELP.DOC beside it, on PATH, before start; this checks the image and
// runs the viewer on the page's terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/memory_arena.h"
#include "platform/process.h"
#include "platform/video_bios.h"
#include "platform/web/web_terminal.h"
#include "store/image_file.h"
#include "viewer/app.h"

namespace {

std::vector<std::uint8_t> ReadBook(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  std::uint8_t buffer[16384];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lectern;
  RealProcess process(argc, argv);

  MemoryArena arena;
  {
    const std::vector<std::uint8_t> book = ReadBook("/lectern/book");
    const image::Extracted found = image::ExtractImage(book);
    if (found.error != image::ExtractError::kNone) {
      ShowPageMessage(image::ExtractErrorMessage(found.error));
      return 1;
    }
    if (!arena.LoadImage(found.image)) {
      ShowPageMessage(image::ExtractErrorMessage(image::ExtractError::kDamaged));
      return 1;
    }
  }

  WebTerminal terminal(PageRows());
  WebClock clock;
  // The page tells the reader that the viewer has ended; there is nothing to go back to.
  process.Exits().Install([] { ShowPageMessage("The viewer has ended. Reload the page to read the book again."); });
  Machine machine{process, terminal, clock, DisplayProfile::ColourVga(), arena.Image()};
  machine.services.arena = &arena;
  RunViewer(machine, InstallCommands);
}
