// lectern-screens: what the terminal viewer's text memory holds after each of a series of
// key steps, as JSON, for the browser tests to compare the page with. Keys are named as
// the browser names them, so both viewers get them through the same key mapping.
//
//   lectern-screens [--colour N] IMAGE ROWS HELPDIR WORKDIR STEP [-- STEP]...
//
// --colour N is the viewer's command-line argument (the page's ?colour=N).
// IMAGE is a bare image or a file with an attached one. As in the page, PATH is HELPDIR
// (where HELP.DOC is found) and the current directory is WORKDIR. A step is a
// list of keys: "PageDown", "Alt+c", "Ctrl+PageUp", "Shift+Tab", "text:words" for each
// character of the words, or "resize:R" for the window taking R rows there. An empty
// step ("first") is the first screen.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "host/web/browser_keys.h"
#include "pc/memory_arena.h"
#include "store/image.h"
#include "store/image_file.h"
#include "support/captured_printer.h"
#include "support/fake_clock.h"
#include "support/headless_terminal.h"
#include "support/test_process.h"
#include "text/cp437.h"
#include "text/utf8.h"
#include "viewer/startup.h"
#include "viewer/viewer.h"

namespace {

using namespace lectern;

struct Named {
  std::string key;
  std::string code;
  bool shift = false, ctrl = false, alt = false;
};

// The physical key code a browser gives for a key name (KeyC, Digit1, or the name).
std::string CodeOf(const std::string& key) {
  if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z')))
    return std::string("Key") + static_cast<char>(key[0] & ~0x20);
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return "Digit" + key;
  if (key == " ") return "Space";
  return key;
}

bool AddKeys(const std::string& token, std::vector<PcKey>& out) {
  if (token.starts_with("resize:")) return false;  // taken by the caller
  if (token.starts_with("text:")) {
    const std::string text = token.substr(5);
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t start = pos;
      char32_t cp = 0;
      if (!DecodeUtf8(text, pos, cp)) return false;
      const std::string one = text.substr(start, pos - start);
      if (auto k = PcKeyFromBrowser({one, CodeOf(one), false, false, false, false})) out.push_back(*k);
    }
    return true;
  }
  Named n;
  std::string rest = token;
  for (;;) {
    if (rest.starts_with("Shift+"))
      n.shift = true, rest.erase(0, 6);
    else if (rest.starts_with("Ctrl+"))
      n.ctrl = true, rest.erase(0, 5);
    else if (rest.starts_with("Alt+"))
      n.alt = true, rest.erase(0, 4);
    else
      break;
  }
  n.key = rest;
  n.code = CodeOf(rest);
  if (auto k = PcKeyFromBrowser({n.key, n.code, n.shift, n.ctrl, n.alt, false})) out.push_back(*k);
  return true;
}

void JsonString(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The screen after the keys: the viewer run from the start over them until they are used up.
// A key, and whether it starts a step: the browser test presses a step's first key only
// once the screen has settled, so the viewer sees it only when it waits for a key, never
// in a look at the keyboard while it is busy (a find's check for Esc, say).
struct StepKey {
  PcKey key;
  bool startsStep = false;
  int resizeRows = 0;  // not a key: the window is resized to this many rows
};

std::string ScreenAfter(const std::vector<std::uint8_t>& image, int rows, const std::string& helpDir,
                        const std::vector<std::string>& args, const std::vector<StepKey>& keys) {
  HeadlessTerminal terminal(rows);
  for (const StepKey& k : keys) {
    if (k.resizeRows > 0)
      terminal.PushResize(k.resizeRows, TextMemory::kColumns);
    else if (k.startsStep)
      terminal.PushKeyWhenWaited(k.key);
    else
      terminal.PushKey(k.key);
  }
  FakeClock clock;
  TestProcess process(args, {{"PATH", helpDir}});
  auto arena = std::make_unique<MemoryArena>();
  if (!arena->LoadImage(image)) return "null";
  Toolkit toolkit(terminal, clock, process, DisplayProfile::ColourVga());
  image::Manuscript manuscript(arena->Image());
  Viewer viewer(toolkit, process, manuscript);
  viewer.services.arena = arena.get();
  // As in the page: a printer that is always ready, no programs, no expanded memory.
  CapturedPrinter printer;
  viewer.services.printer = &printer;
  InstallCommands(viewer);
  bool ended = false;
  try {
    Run(viewer);
  } catch (const KeysExhausted&) {
  } catch (const ProcessEnded&) {
    ended = true;
  }
  const TextMemory& memory = toolkit.memory;
  const CursorView& cursor = terminal.LastCursor();
  std::string out = "{\"ended\":" + std::string(ended ? "true" : "false") +
                    ",\"blinking\":" + (terminal.LastBlinking() ? "true" : "false") +
                    ",\"cursor\":{\"col\":" + std::to_string(cursor.col) + ",\"row\":" + std::to_string(cursor.row) +
                    ",\"visible\":" + (cursor.visible ? "true" : "false") +
                    ",\"block\":" + (cursor.block ? "true" : "false") + "},\"text\":[";
  for (int row = 1; row <= memory.Rows(); ++row) {
    std::string line;
    for (int col = 1; col <= TextMemory::kColumns; ++col) AppendUtf8(line, cp437::ToUnicode(memory.Char(col, row)));
    if (row > 1) out += ',';
    JsonString(out, line);
  }
  out += "],\"attrs\":[";
  for (int row = 1; row <= memory.Rows(); ++row) {
    out += row > 1 ? ",[" : "[";
    for (int col = 1; col <= TextMemory::kColumns; ++col) {
      if (col > 1) out += ',';
      out += std::to_string(memory.Attr(col, row));
    }
    out += ']';
  }
  out += "]}";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (argc > 2 && std::string(argv[1]) == "--colour") {
    args.push_back(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: lectern-screens [--colour N] IMAGE ROWS HELPDIR WORKDIR STEP [-- STEP]...\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  image::Extracted found = image::ExtractImage(file);
  std::vector<std::uint8_t> image;
  if (found.error == image::ExtractError::kNone)
    image.assign(found.image.begin(), found.image.end());
  else if (file.size() == image::kImageSize)
    image = file;
  else {
    std::fprintf(stderr, "lectern-screens: %s holds no image\n", argv[1]);
    return 1;
  }
  const int rows = std::atoi(argv[2]);
  const std::string helpDir = argv[3];
  if (chdir(argv[4]) != 0) {
    std::perror(argv[4]);
    return 1;
  }
  std::vector<std::vector<StepKey>> steps(1);
  bool stepStart = false;
  for (int i = 5; i < argc; ++i) {
    const std::string token = argv[i];
    if (token == "--") {
      steps.emplace_back(steps.back());  // each step carries on from the one before
      stepStart = true;
      continue;
    }
    if (token.starts_with("resize:")) {
      // The window takes this many rows once the keys before have been taken.
      steps.back().push_back({Plain(0), stepStart, std::atoi(token.c_str() + 7)});
      stepStart = false;
      continue;
    }
    std::vector<PcKey> keys;
    if (!AddKeys(token, keys)) {
      std::fprintf(stderr, "lectern-screens: bad key %s\n", argv[i]);
      return 2;
    }
    for (const PcKey& k : keys) {
      steps.back().push_back({k, stepStart});
      stepStart = false;
    }
  }
  std::string out = "[";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += ',';
    out += ScreenAfter(image, rows, helpDir, args, steps[i]);
  }
  out += "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
