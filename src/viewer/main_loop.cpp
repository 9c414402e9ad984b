// The main key loop and its two key tables.
#include "viewer/main_loop.h"

#include <algorithm>
#include <array>
#include <span>

#include "screen/keyboard.h"
#include "viewer/bars.h"
#include "viewer/block.h"
#include "viewer/navigation.h"
#include "viewer/resize.h"
#include "viewer/schemes.h"
#include "viewer/startup.h"

namespace lectern {

namespace {

constexpr std::uint8_t kBackspace = 8, kEnter = 13, kEsc = 27, kTab = 9, kCtrlL = 12, kCtrlS = 19;
constexpr std::uint8_t kF10 = 0x44;

using Action = void (*)(Viewer&);

struct KeyBinding {
  std::uint8_t code;
  Action action;
};

void Call(Viewer& viewer, const ViewerHooks::Action& hook) {
  if (hook) hook(viewer);
}

void Help(Viewer& viewer) { Call(viewer, viewer.hooks.ShowHelp); }
void Info(Viewer& viewer) { Call(viewer, viewer.hooks.InfoScreen); }
void NewFind(Viewer& viewer) { Call(viewer, viewer.hooks.Find); }
void Launch(Viewer& viewer) { Call(viewer, viewer.hooks.ChooseProgram); }

void RepeatFind(Viewer& viewer) {
  if (viewer.find.SearchText.empty()) return;
  viewer.state.RepeatSearch = true;
  Call(viewer, viewer.hooks.Find);
  viewer.state.RepeatSearch = false;
}

void SendText(Viewer& viewer) {
  if (viewer.manuscript.OutputPermission() == image::OutputPermit::kPrintAndFile) Call(viewer, viewer.hooks.SendToFile);
}

void Print(Viewer& viewer) {
  const image::OutputPermit permission = viewer.manuscript.OutputPermission();
  if (permission == image::OutputPermit::kPrint || permission == image::OutputPermit::kPrintAndFile)
    Call(viewer, viewer.hooks.PrintText);
}

void Menu(Viewer& viewer) {
  if (SectionTitleCount(viewer) >= 2) Call(viewer, viewer.hooks.MainMenu);
}

void Escape(Viewer& viewer) {
  if (SectionTitleCount(viewer) >= 2)
    Call(viewer, viewer.hooks.MainMenu);
  else
    QuitQuestion(viewer);
}

// Extended keys by scan code after upper-casing, which folds the codes 61h..7Ah onto
// 41h..5Ah: Alt-F1 acts as Up, Alt-F9 as Down, Alt-F4 and Alt-F6 as Left and Right,
// Ctrl-Right as Shift-F1, Ctrl-Left as Del, Alt-F10 as PgDn, Alt-F2 as PgUp, Ctrl-F10
// as Home, Alt-F8 and Ctrl-PgDn as End (Shift-F3's code), Ctrl-F7 as F10.
constexpr std::array<KeyBinding, 15> kExtendedKeys = {{
    {0x48, LineUp},          // Up
    {0x50, LineDown},        // Down
    {0x4B, ShiftLeftOne},    // Left
    {0x4D, ShiftRightOne},   // Right
    {0x54, ShiftRightEight}, // Shift-F1
    {0x0F, ShiftLeftEight},  // Shift-Tab
    {0x53, ShiftLeftEight},  // Del
    {0x51, PageDown},        // PgDn
    {0x49, PageUp},          // PgUp
    {0x47, GoToStart},       // Home
    {0x84, GoToStart},       // Ctrl-PgUp
    {0x4F, GoToEnd},         // End
    {0x56, GoToEnd},         // Shift-F3
    {0x2E, NextScheme},      // Alt-C
    {0x3B, Help},            // F1
}};

// Plain keys after upper-casing. F10 arrives here as "M", and a plain Enter as "R"
// while it repeats a find.
constexpr std::array<KeyBinding, 17> kPlainKeys = {{
    {'I', Info},
    {'F', NewFind},
    {'R', RepeatFind},
    {kCtrlL, RepeatFind},
    {'T', SendText},
    {'P', Print},
    {'M', Menu},
    {'X', Launch},
    {'H', Help},
    {'B', ToggleBlock},
    {'+', NextSection},
    {'-', PreviousSection},
    {' ', LineDown},
    {kTab, ShiftRightEight},
    {'S', SetBookmark},
    {kCtrlS, GoToBookmark},
    {kEsc, Escape},
}};

}  // namespace

void DispatchKey(Viewer& viewer, std::uint8_t key, bool extended) {
  const auto& table = extended ? std::span<const KeyBinding>(kExtendedKeys) : std::span<const KeyBinding>(kPlainKeys);
  for (const KeyBinding& binding : table) {
    if (binding.code == key) {
      binding.action(viewer);
      return;
    }
  }
}

bool ViewerReadsKey(PcKey key) {
  if (!key.extended) {
    // Typed text, the letters of the tables and the questions, and the keys every prompt
    // and panel reads.
    if (key.code >= 32 && key.code != 127) return true;
    return key.code == kBackspace || key.code == kTab || key.code == kEnter || key.code == kEsc ||
           std::any_of(kPlainKeys.begin(), kPlainKeys.end(), [&key](const KeyBinding& b) { return b.code == key.code; });
  }
  const std::uint8_t folded = UpperCase(key.code);
  // F10 (the menu) and the line editor's Ins, beside the table's; the editor's and the
  // pick list's other keys are in it.
  return folded == kF10 || folded == scan::kIns ||
         std::any_of(kExtendedKeys.begin(), kExtendedKeys.end(),
                     [folded](const KeyBinding& b) { return b.code == folded; });
}

void MainLoop(Viewer& viewer) {
  ViewState& state = viewer.state;
  Keyboard& keyboard = viewer.keyboard;
  Call(viewer, viewer.hooks.PositionShown);
  for (;;) {
    // A resized terminal is followed between keys, never in the middle of an action.
    while (!keyboard.WaitKeyUnless([&viewer] { return TerminalSizeChanged(viewer); })) FollowTerminalSize(viewer);
    std::uint8_t key = UpperCase(keyboard.GetKey());
    state.LastKey = key;
    if (keyboard.ExtendedKey() && key == kF10) {
      keyboard.SetExtendedKey(false);
      key = 'M';
    } else if (state.EnterRepeats) {
      state.EnterRepeats = !keyboard.ExtendedKey() && key == kEnter;
      if (state.EnterRepeats) key = 'R';
    }
    DispatchKey(viewer, key, keyboard.ExtendedKey());
    ShowPosition(viewer);
    Call(viewer, viewer.hooks.PositionShown);
    if (state.LastKey == 'Q' && !keyboard.ExtendedKey()) return;
  }
}

}  // namespace lectern
