// A whole viewer over the headless terminal and a manuscript built from plain strings,
// wired with every command as the entry wires it, for the viewer's and the commands' tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "pc/expanded_memory.h"
#include "pc/memory_arena.h"
#include "store/image_writer.h"
#include "support/captured_printer.h"
#include "support/fake_clock.h"
#include "support/fake_programs.h"
#include "support/headless_terminal.h"
#include "support/test_process.h"
#include "support/test_support.h"
#include "viewer/main_loop.h"
#include "viewer/startup.h"
#include "viewer/viewer.h"

namespace lectern::testing {

// "Line 1" .. "Line n".
inline std::vector<std::string> NumberedLines(int n, const std::string& prefix = "Line ") {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

inline image::ImageSpec Document(std::vector<std::string> lines) {
  image::ImageSpec spec;
  spec.shortTitle = "Guide";
  spec.lines = std::move(lines);
  return spec;
}

// The document of the row tests: line 1 as stored, then "second"; phrase coding on with
// code 127 standing for "WXYZ" and 128 for "ab"; page breaks coded 1Ch.
inline image::ImageSpec RowDocument(const std::string& stored, int indent = 0) {
  image::ImageSpec spec = Document({stored, "second"});
  spec.indent = static_cast<std::uint8_t>(indent);
  spec.phraseCoding = true;
  spec.phrases[0] = "WXYZ";
  spec.phrases[1] = "ab";
  spec.pageBreakChar = 0x1C;
  return spec;
}

// Two directories made once per run: one empty, one holding a HELP.DOC.
struct HelpDirs {
  HelpDirs() { withHelp.Write("HELP.DOC", "Help\r\n"); }
  static const HelpDirs& Get() {
    static const HelpDirs dirs;
    return dirs;
  }
  TempDirectory empty;
  TempDirectory withHelp;
};

enum class Help : std::uint8_t { kMissing, kOnPath };

struct RigOptions {
  int rows = 25;
  DisplayProfile profile = DisplayProfile::ColourVga();
  std::vector<std::string> args;
  Help help = Help::kMissing;
};

// How a run of the main loop ended.
enum class LoopEnd : std::uint8_t { kQuit, kKeysUsedUp };

class ViewerRig {
 public:
  explicit ViewerRig(const image::ImageSpec& spec, RigOptions options = {})
      : terminal(options.rows),
        process(options.args, {{"PATH", options.help == Help::kOnPath ? HelpDirs::Get().withHelp.Path()
                                                                      : HelpDirs::Get().empty.Path()}}),
        arena(Load(spec)),
        programs(swapBase.Path()),
        toolkit(terminal, clock, process, options.profile),
        manuscript(arena->Image()),
        viewer(toolkit, process, manuscript) {
    viewer.services.arena = arena.get();
    viewer.services.expandedMemory = &ems;
    viewer.services.programs = &programs;
    viewer.services.printer = &printer;
    commands = InstallCommands(viewer);
  }

  // Start-up in the current directory, and its first screen shown as the run's first
  // wait for a key shows it: the search for HELP.DOC, which waits for that screen, is
  // done then.
  void StartHere() {
    Startup(viewer);
    (void)toolkit.console.KeyPressed();
  }

  // Start-up, run in an empty directory so that no HELP.DOC nearby is found.
  void Start() {
    InEmptyDirectory([this] { StartHere(); });
  }

  // Start-up of a manuscript with two or more section titles, which opens on the menu:
  // "c" cancels it, so the test begins on the first page.
  void StartPastMenu() {
    terminal.PushKey(Plain('c'));
    Start();
  }

  // The whole run, start-up to the end of the process, over keys: the exit code, or
  // -1 when the keys were used up first.
  int RunToEnd(std::initializer_list<PcKey> keys) {
    terminal.PushKeys(keys);
    int code = -1;
    InEmptyDirectory([&] {
      try {
        Run(viewer);
      } catch (const ProcessEnded& ended) {
        code = ended.code;
      } catch (const KeysExhausted&) {
      }
    });
    return code;
  }

  // Runs the main loop over keys until it quits or the keys are used up.
  LoopEnd Press(std::initializer_list<PcKey> keys) {
    terminal.PushKeys(keys);
    try {
      MainLoop(viewer);
      return LoopEnd::kQuit;
    } catch (const KeysExhausted&) {
      return LoopEnd::kKeysUsedUp;
    }
  }
  LoopEnd Press(PcKey key, int times) {
    for (int i = 0; i < times; ++i) terminal.PushKey(key);
    return Press({});
  }
  // The main loop over keys, for a test that expects the process to end there: its exit
  // code, or -1 when the loop quit or the keys were used up instead.
  int PressToExit(std::initializer_list<PcKey> keys) {
    try {
      Press(keys);
    } catch (const ProcessEnded& ended) {
      return ended.code;
    }
    return -1;
  }

  ViewState& state() { return viewer.state; }
  TextMemory& memory() { return toolkit.memory; }
  std::string Row(int row) const { return ScreenRowText(toolkit.memory, row); }
  // The row's text with trailing blanks removed.
  std::string Text(int row) const {
    std::string text = Row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::string Attrs(int row, const std::map<std::uint8_t, char>& legend) const {
    return AttrRowText(toolkit.memory, row, legend);
  }

  HeadlessTerminal terminal;
  CapturedPrinter printer;  // what a print sends to the printer port
  FakeClock clock;
  TestProcess process;
  std::unique_ptr<MemoryArena> arena;  // conventional memory, holding the image as the entry loads it
  TempDirectory swapBase;              // where the private swap directory is made
  ExpandedMemory ems;                  // present, with pages enough for the image
  FakePrograms programs;               // programs stand-ins; swap files are real, under swapBase
  Toolkit toolkit;
  image::Manuscript manuscript;
  Viewer viewer;
  InstalledCommands commands;  // what find, the menu and output remember for the run

 private:
  template <typename F>
  static void InEmptyDirectory(F&& f) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(HelpDirs::Get().empty.Path());
    try {
      f();
    } catch (...) {
      std::filesystem::current_path(before);
      throw;
    }
    std::filesystem::current_path(before);
  }

  static std::unique_ptr<MemoryArena> Load(const image::ImageSpec& spec) {
    auto arena = std::make_unique<MemoryArena>();
    image::BuildResult built = image::BuildImage(spec);
    if (built.error) {
      ADD_FAILURE() << "fixture image: " << built.error->message;
      built.image.assign(image::kImageSize, 0);
    }
    if (!arena->LoadImage(built.image)) ADD_FAILURE() << "fixture image does not fit the arena";
    return arena;
  }
};

}  // namespace lectern::testing
