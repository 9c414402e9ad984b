// The entry of the web edition: the page has put the bound image (with its trailer) at
// /lectern/book and HELP.DOC beside it, on PATH, before start; this checks the image and
// runs the viewer on the page's terminal.
#include <string>
#include <vector>

#include "commands/commands.h"
#include "host/web/web_printer.h"
#include "host/web/web_terminal.h"
#include "pc/memory_arena.h"
#include "pc/process.h"
#include "pc/text_file.h"
#include "pc/video_bios.h"
#include "store/image.h"
#include "store/image_file.h"
#include "viewer/app.h"

int main(int argc, char** argv) {
  using namespace lectern;
  RealProcess process(argc, argv);

  // A wrong colour number in the page's address is answered as on the command line.
  if (ParseSchemeArgument(process.Arguments()) == kSchemeArgumentInvalid) {
    ShowPageMessage("Valid colours 0..18");
    return 0;
  }

  MemoryArena arena;
  {
    const std::vector<std::uint8_t> book = ReadPageFile("/lectern/book");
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

  SetPageTitle(image::Manuscript(arena.Image()).ShortTitle());
  WebTerminal terminal;
  WebClock clock;
  // The page tells the reader that the viewer has ended; there is nothing to go back to.
  process.Exits().Install([] { ShowPageMessage("The viewer has ended. Reload the page to read the book again."); });
  Machine machine{process, terminal, clock, DisplayProfile::ColourVga(), arena.Image()};
  machine.services.arena = &arena;
  // Prints go to the browser's print dialog (or download), written files are downloads;
  // no program can run, and there is no expanded memory to swap to.
  WebPrinter printer;
  machine.services.printer = &printer;
  TextFile::SetWrittenHook(OfferWrittenFile);
  RunViewer(machine, InstallCommands);
}
