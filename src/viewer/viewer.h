// The viewer's context: the records that live for the whole run (position and marks,
// colour scheme, prompt result, the range that find and output share) and the services
// the viewer was given. Every operation of the viewer takes it explicitly. The commands
// above the viewer core keep their own remembered settings, in their own libraries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/process.h"
#include "pc/services.h"
#include "pc/terminal.h"
#include "pc/text_memory.h"
#include "pc/video_bios.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/window_stack.h"
#include "store/image.h"
#include "text/short_string.h"

namespace lectern {

// The kind of display that start-up found: it decides how blinking is switched off and
// which colours the menu takes.
enum class DisplayKind : std::uint8_t { kUnknown = 0, kMonochrome = 1, kCga = 2, kEgaOrVga = 3 };

// Where the reader is, what is marked, and the key state of the main loop; then the
// display values fixed by start-up.
struct ViewState {
  std::uint16_t TopLine = 0;          // line shown in row 2
  std::uint8_t HorizontalOffset = 0;  // 0..image::kWidestShift columns shifted to the left
  int ScreenRows = 0;                 // rows of the screen: title bar, text area, status line
  std::uint16_t TotalLines = 0;
  std::uint16_t BookmarkLine = 0;  // 0: no bookmark
  std::uint8_t BookmarkOffset = 0;
  bool BlockShown = false;
  bool BlockGrowing = false;
  std::uint16_t BlockAnchor = 0;
  std::uint16_t BlockFirst = 0;
  std::uint16_t BlockLast = 0;
  // The key being dispatched, upper-cased. Set by the main loop before every dispatch;
  // read by the actions (block marking, find's Enter repeat), and by the main loop
  // after the action: "Q" (not extended) ends the loop. The menu's "q" does not come
  // back here: like the quit question, it shuts down and ends the process itself, since
  // the menu also runs as the first screen, before the loop.
  std::uint8_t LastKey = 0;
  // A plain Enter acts as "R". Set by find when its text prompt ends with a key other
  // than Esc; the main loop reads it for the next key and clears it on any key but a
  // plain Enter (F10 leaves it alone).
  bool EnterRepeats = false;

  DisplayKind DisplayClass = DisplayKind::kUnknown;
  bool CgaDisplay = false;
  std::uint8_t SavedTextAttr = 0;  // the console's attribute at start, restored at exit
  ShortString IndentString;        // Indent spaces
  // A full path on this system can be far longer than a DOS name, so it is not cut.
  std::string HelpPath;
  bool HelpAvailable = false;
};

struct ColourScheme {
  std::uint8_t NormalAttr = 0x07;
  std::uint8_t BoldAttr = 0x0E;
  std::uint8_t ItalicAttr = 0x0A;
  std::uint8_t UnderlineAttr = 0x0F;
  std::uint8_t BarAttr = 0x70;
  std::uint8_t MarkAttr = 0x70;
  std::uint8_t PromptAttr = 0x1F;
  std::uint8_t FoundAttr = 0x30;
};

// The one pair of line numbers that find and the output scope share.
struct LineRange {
  std::uint16_t RangeFirst = 0;
  std::uint16_t RangeLast = 0;
};

class Viewer;

// How the find command is asked to run: a new find asks for its text and range, a
// repeat (R, Ctrl-L, a repeating Enter) goes on with the last ones without asking.
enum class FindMode : std::uint8_t { kNew, kRepeat };

// The commands that live outside the viewer core. The key tables reach them only
// through these; an empty hook makes its key do nothing.
struct ViewerHooks {
  using Action = std::function<void(Viewer&)>;
  // Each command's part of start-up, in the order installed: what the command remembers
  // for the run begins again. Start-up runs them once the section titles have their one
  // width, before the first screen.
  std::vector<Action> start;
  std::function<void(Viewer&, FindMode)> Find;
  Action PrintText;
  Action SendToFile;
  Action MainMenu;
  Action InfoScreen;
  Action ShowHelp;
  Action ChooseProgram;
  // Not a command: called once the first screen is up and after every key of the main
  // loop, when its action is done and the position is shown, for an entry that keeps
  // the reader's place outside the viewer (the web page's address).
  Action positionShown;
};

// The console and the screen toolkit over one machine, built in the order the modules
// initialise: console, screen primitives (which detect the video), window stack,
// keyboard (which detects the display).
struct Toolkit {
  Toolkit(Terminal& terminal, Clock& clock, Process& process, DisplayProfile profile);

  TextMemory memory;
  VideoBios bios;
  Console console;
  Screen screen;
  WindowStack windows;
  Keyboard keyboard;
};

class Viewer {
 public:
  Viewer(Toolkit& toolkit, Process& process, image::Manuscript& manuscript)
      : console(toolkit.console),
        screen(toolkit.screen),
        windows(toolkit.windows),
        keyboard(toolkit.keyboard),
        process(process),
        manuscript(manuscript) {}
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  Console& console;
  Screen& screen;
  WindowStack& windows;
  Keyboard& keyboard;
  Process& process;
  image::Manuscript& manuscript;
  Services services;  // set by whoever built the viewer, before start-up
  // Set by the entry before start-up: the text opens at this line (kept within the
  // text) instead of on the first screen; 0 for the usual start. The web page's address
  // carries the reader's place across a reload.
  std::uint16_t openAt = 0;

  ViewState state;
  ColourScheme scheme;
  std::uint8_t PromptKey = 0;  // the key that ended the last prompt; 27: cancelled
  LineRange range;
  ViewerHooks hooks;
};

}  // namespace lectern
