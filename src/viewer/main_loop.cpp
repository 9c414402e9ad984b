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
void Launch(Viewer& viewer) { Call(viewer, viewer.hooks.ChooseProgram); }

void Find(Viewer& viewer, FindMode mode) {
  if (viewer.hooks.Find) viewer.hooks.Find(viewer, mode);
}
void NewFind(Viewer& viewer) { Find(viewer, FindMode::kNew); }
// Find itself knows whether there is a text to repeat; without one, a repeat does nothing.
void RepeatFind(Viewer& viewer) { Find(viewer, FindMode::kRepeat); }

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
    {scan::kUp, LineUp},
    {scan::kDown, LineDown},
    {scan::kLeft, ShiftLeftOne},
    {scan::kRight, ShiftRightOne},
    {scan::kShiftF1, ShiftRightEight},
    {scan::kShiftTab, ShiftLeftEight},
    {scan::kDel, ShiftLeftEight},
    {scan::kPgDn, PageDown},
    {scan::kPgUp, PageUp},
    {scan::kHome, GoToStart},
    {scan::kCtrlPgUp, GoToStart},
    {scan::kEnd, GoToEnd},
    {scan::kShiftF1 + 2, GoToEnd},  // Shift-F3
    {scan::kAltC, NextScheme},
    {scan::kF1, Help},
}};

// Plain keys after upper-casing. F10 arrives here as "M", and a plain Enter as "R"
// while it repeats a find.
constexpr std::array<KeyBinding, 17> kPlainKeys = {{
    {'I', Info},
    {'F', NewFind},
    {'R', RepeatFind},
    {plain::kCtrlL, RepeatFind},
    {'T', SendText},
    {'P', Print},
    {'M', Menu},
    {'X', Launch},
    {'H', Help},
    {'B', ToggleBlock},
    {'+', NextSection},
    {'-', PreviousSection},
    {' ', LineDown},
    {plain::kTab, ShiftRightEight},
    {'S', SetBookmark},
    {plain::kCtrlS, GoToBookmark},
    {plain::kEsc, Escape},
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
    return key.code == plain::kBackspace || key.code == plain::kTab || key.code == plain::kEnter ||
           key.code == plain::kEsc || std::any_of(kPlainKeys.begin(), kPlainKeys.end(), [&key](const KeyBinding& b) {
             return b.code == key.code;
           });
  }
  const std::uint8_t folded = UpperCase(key.code);
  // F10 (the menu) and the line editor's Ins, beside the table's; the editor's and the
  // pick list's other keys are in it.
  return folded == scan::kF10 || folded == scan::kIns ||
         std::any_of(kExtendedKeys.begin(), kExtendedKeys.end(),
                     [folded](const KeyBinding& b) { return b.code == folded; });
}

void MainLoop(Viewer& viewer) {
  ViewState& state = viewer.state;
  Keyboard& keyboard = viewer.keyboard;
  Call(viewer, viewer.hooks.positionShown);
  for (;;) {
    // A resized terminal is followed between keys, never in the middle of an action.
    while (!keyboard.WaitKeyUnless([&viewer] { return TerminalSizeChanged(viewer); })) FollowTerminalSize(viewer);
    std::uint8_t key = UpperCase(keyboard.GetKey());
    state.LastKey = key;
    if (keyboard.ExtendedKey() && key == scan::kF10) {
      keyboard.SetExtendedKey(false);
      key = 'M';
    } else if (state.EnterRepeats) {
      state.EnterRepeats = !keyboard.ExtendedKey() && key == plain::kEnter;
      if (state.EnterRepeats) key = 'R';
    }
    DispatchKey(viewer, key, keyboard.ExtendedKey());
    ShowPosition(viewer);
    Call(viewer, viewer.hooks.positionShown);
    if (state.LastKey == 'Q' && !keyboard.ExtendedKey()) return;
  }
}

}  // namespace lectern
