// The entry of the web edition: the page has put the bound image (with its trailer) at
// /lectern/book and HELP.DOC beside it, on PATH, before start; this checks the image and
// runs the viewer on the page's terminal, at the place the page's address keeps.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "host/web/browser_keys.h"
#include "host/web/web_printer.h"
#include "host/web/web_terminal.h"
#include "pc/memory_arena.h"
#include "pc/process.h"
#include "pc/text_file.h"
#include "pc/video_bios.h"
#include "store/image.h"
#include "store/image_file.h"
#include "text/error.h"
#include "viewer/app.h"
#include "viewer/main_loop.h"
#include "viewer/viewer.h"

namespace {

constexpr std::uint8_t kCtrlS = 19;
// Where the page writes a key event's key and code (UTF-8, each ended by a 0 byte) for
// lectern_takes_key.
constexpr int kKeyTextSize = 64;
char keyText[2 * kKeyTextSize];

constexpr char kHelpPath[] = "/lectern/HELP.DOC";

}  // namespace

// The book as the page inflated it (with its trailer): taken straight into the module's
// memory, without a round through the page's file system.
EM_JS(int, page_book_size, (), { return lectern.bookSize(); });
EM_JS(void, page_book_copy, (std::uint8_t * into), { HEAPU8.set(lectern.bookBytes(), into); });

extern "C" EMSCRIPTEN_KEEPALIVE char* lectern_key_text() { return keyText; }

// Whether the page takes the key event in lectern_key_text for the viewer, cancelling
// what the browser would do with it, or leaves it to the browser; the page asks for every
// key (see page.js). Only keys that the viewer reads are taken: zoom, the address bar,
// reload, history, tabs, printing and the developer tools stay the browser's.
// modifiers: 1 Shift, 2 Ctrl, 4 Alt, 8 Meta.
extern "C" EMSCRIPTEN_KEEPALIVE int lectern_takes_key(int modifiers) {
  using namespace lectern;
  keyText[kKeyTextSize - 1] = keyText[2 * kKeyTextSize - 1] = 0;
  const std::string_view key(keyText), code(keyText + kKeyTextSize);
  const BrowserKey event{
      key, code, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0, (modifiers & 8) != 0};
  const std::optional<PcKey> pc = PcKeyFromBrowser(event);
  if (!pc) return 0;
  // Ctrl with a letter makes a control code. Backspace, Tab and Enter have keys of their
  // own, so Ctrl-H, Ctrl-I and Ctrl-M (history, the developer tools) stay the browser's,
  // and so does Ctrl-L (the address bar): R, and Enter after a find, repeat it here.
  const bool ownKey = key == "Enter" || key == "Tab" || key == "Backspace" || key == "Escape";
  if (event.ctrl && !event.alt && !pc->extended && pc->code < 32 && !ownKey) return pc->code == kCtrlS ? 1 : 0;
  return ViewerReadsKey(*pc) ? 1 : 0;
}

int main(int argc, char** argv) {
  using namespace lectern;
  RealProcess process(argc, argv);

  // A wrong colour number in the page's address is answered as on the command line.
  if (const Error refusal = SchemeArgumentRefusal(process.Arguments())) {
    ShowPageMessage(*refusal);
    return 0;
  }

  MemoryArena arena;
  {
    // Not value-initialised: the page fills every byte, and zeroing first (one call a
    // byte, as the module is optimised for size) cost a millisecond of the first screen.
    const std::size_t size = static_cast<std::size_t>(page_book_size());
    const std::unique_ptr<std::uint8_t[]> book(new std::uint8_t[std::max<std::size_t>(size, 1)]);
    if (size > 0) page_book_copy(book.get());
    const image::Extracted found = image::ExtractImage({book.get(), size});
    if (found.error != image::ExtractError::kNone) {
      ShowPageMessage(image::ExtractErrorMessage(found.error));
      return 1;
    }
    if (!arena.LoadImage(found.image)) {
      ShowPageMessage(image::ExtractErrorMessage(image::ExtractError::kDamaged));
      return 1;
    }
  }

  const image::Manuscript book(arena.Image());
  SetPageTitle(book.ShortTitle());
  // The place the address keeps (book.html?line=120), checked as the colour is.
  int openAt = 0;
  if (const std::optional<std::string> line = PageAddressValue("line")) {
    openAt = ParseLineArgument(*line, book.LineCount());
    if (openAt == kLineArgumentInvalid) {
      ShowPageMessage("Valid lines 1.." + std::to_string(std::max<int>(book.LineCount(), 1)));
      return 0;
    }
  }
  const int defaultScheme = book.SchemeNumber();

  WebTerminal terminal;
  WebClock clock;
  // The page tells the reader that the viewer has ended and offers to start it again
  // where it ended.
  process.Exits().Install([] { ShowPageEnded(); });
  Machine machine{process, terminal, clock, DisplayProfile::ColourVga(), arena.Image()};
  machine.services.arena = &arena;
  // The page puts HELP.DOC into /lectern, the one directory on PATH, and the current
  // directory is empty when the viewer starts (the reader's files leave it as downloads):
  // the search along PATH can only find that file, or nothing. One look answers it.
  machine.services.helpLookup = [] {
    struct stat info {};
    return stat(kHelpPath, &info) == 0 && S_ISREG(info.st_mode) ? std::string(kHelpPath) : std::string();
  };
  // Prints go to the browser's print dialog (or download), written files are downloads;
  // no program can run, and there is no expanded memory to swap to.
  WebPrinter printer;
  machine.services.printer = &printer;
  // The reader's files are downloads and have no directory: a name typed as a path
  // (/lectern/HELP.DOC) names a file of the reader's own, never one of the page's.
  const FileHooks files{.nameLeadsTo = LastNamePart, .written = OfferWrittenFile};
  machine.services.files = &files;
  RunViewer(machine, [openAt, defaultScheme](Viewer& viewer) {
    InstallCommands(viewer);
    viewer.openAt = static_cast<std::uint16_t>(openAt);
    viewer.hooks.positionShown = [defaultScheme](Viewer& v) {
      KeepPagePlace(v.state.TopLine, v.manuscript.SchemeNumber(), defaultScheme);
    };
  });
}
