// A whole toolkit over the headless terminal, for the screen tests.
#pragma once

#include "pc/console.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/window_stack.h"
#include "support/fake_clock.h"
#include "support/headless_terminal.h"
#include "support/test_process.h"

namespace lectern::testing {

// Wires the console, screen, window and keyboard layers over a headless terminal, with a separate
// text memory and video BIOS for each instance. Members are constructed in declaration order and
// the later initialisers use the earlier members, so that order must be kept.
struct Rig {
  explicit Rig(DisplayProfile profile = DisplayProfile::ColourVga(), int rows = 25)
      : terminal(rows), memory(rows), bios(profile) {}

  HeadlessTerminal terminal;
  TextMemory memory;
  VideoBios bios;
  FakeClock clock;
  TestProcess process;
  Console console{memory, bios, terminal, clock, process};
  Screen screen{memory, bios};
  WindowStack windows{screen, console};
  Keyboard keyboard{console, screen};

  std::string Area(int x1, int y1, int x2, int y2) const { return SnapshotArea(memory, x1, y1, x2, y2); }
};

}  // namespace lectern::testing
