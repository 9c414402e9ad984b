// Browser key events to PC keys: the keys the viewer's tables bind must arrive with the
// codes a PC keyboard gives, and keys the page must not act on must not arrive at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/web/browser_keys.h"

namespace lectern {
namespace {

struct Case {
  const char* key;
  const char* code;
  bool shift, ctrl, alt;
  std::optional<PcKey> expected;
};

std::string Show(const std::optional<PcKey>& k) {
  if (!k) return "none";
  return (k->extended ? "0," : "") + std::to_string(k->code);
}

TEST(PcKeyFromBrowser, GivesThePcCodes) {
  const Case cases[] = {
      // Typed characters, including code page 437's letters beyond ASCII.
      {"a", "KeyA", false, false, false, Plain('a')},
      {"A", "KeyA", true, false, false, Plain('A')},
      {"7", "Digit7", false, false, false, Plain('7')},
      {" ", "Space", false, false, false, Plain(' ')},
      {"\xC3\xA9", "KeyE", false, false, false, Plain(0x82)},       // e acute
      {"\xE2\x82\xAC", "KeyE", false, false, false, std::nullopt},  // the euro sign is not in the code page
      {"\xE2\x99\xA5", "KeyH", false, false, false, std::nullopt},  // a heart is code 3: Ctrl-C in disguise
      {"ab", "", false, false, false, std::nullopt},
      // Keys with codes of their own.
      {"Enter", "Enter", false, false, false, Plain(plain::kEnter)},
      {"Enter", "NumpadEnter", false, true, false, Plain(plain::kCtrlJ)},
      {"Escape", "Escape", false, false, false, Plain(plain::kEsc)},
      {"Tab", "Tab", false, false, false, Plain(plain::kTab)},
      {"Tab", "Tab", true, false, false, Extended(scan::kShiftTab)},
      {"Backspace", "Backspace", false, false, false, Plain(plain::kBackspace)},
      {"Backspace", "Backspace", false, false, true, Extended(0x0E)},
      // The cursor block: Shift changes nothing, Ctrl and Alt give the enhanced codes.
      {"ArrowUp", "ArrowUp", false, false, false, Extended(scan::kUp)},
      {"ArrowLeft", "ArrowLeft", true, false, false, Extended(scan::kLeft)},
      {"ArrowLeft", "ArrowLeft", false, true, false, Extended(scan::kCtrlLeft)},
      {"ArrowRight", "ArrowRight", false, true, false, Extended(scan::kCtrlRight)},
      {"PageDown", "PageDown", false, false, false, Extended(scan::kPgDn)},
      {"PageUp", "PageUp", false, true, false, Extended(scan::kCtrlPgUp)},
      {"PageDown", "PageDown", false, true, false, Extended(scan::kCtrlPgDn)},
      {"Home", "Home", false, true, false, Extended(scan::kCtrlHome)},
      {"End", "End", false, false, false, Extended(scan::kEnd)},
      {"Insert", "Insert", false, false, false, Extended(scan::kIns)},
      {"Delete", "Delete", false, false, false, Extended(scan::kDel)},
      {"ArrowDown", "ArrowDown", false, false, true, Extended(0xA0)},
      // Function keys and their shifted forms; Alt wins over Ctrl.
      {"F1", "F1", false, false, false, Extended(scan::kF1)},
      {"F10", "F10", false, false, false, Extended(scan::kF10)},
      {"F1", "F1", true, false, false, Extended(scan::kShiftF1)},
      {"F5", "F5", false, true, false, Extended(scan::kCtrlF1 + 4)},
      {"F1", "F1", false, true, true, Extended(scan::kAltF1)},
      {"F12", "F12", false, false, false, Extended(scan::kF12)},
      // Alt with letters and digits by the physical key, whatever the key text says.
      {"c", "KeyC", false, false, true, Extended(scan::kAltC)},
      {"\xC3\xA7", "KeyC", false, false, true, Extended(scan::kAltC)},  // Option-C types a cedilla
      {"x", "KeyX", true, false, true, Extended(scan::kAltX)},
      {"1", "Digit1", false, false, true, Extended(scan::kAlt1)},
      {"0", "Digit0", false, false, true, Extended(scan::kAlt1 + 9)},
      {"-", "Minus", false, false, true, Extended(0x82)},
      {",", "Comma", false, false, true, std::nullopt},
      // Ctrl with letters; Ctrl-C would end the program and is not a key here.
      {"a", "KeyA", false, true, false, Plain(1)},
      {"s", "KeyS", false, true, false, Plain(plain::kCtrlS)},
      {"c", "KeyC", false, true, false, std::nullopt},
      {"[", "BracketLeft", false, true, false, Plain(plain::kEsc)},
      // AltGr (Ctrl and Alt together) types its character.
      {"@", "KeyQ", false, true, true, Plain('@')},
      // Lone modifiers and keys the PC lacks.
      {"Shift", "ShiftLeft", true, false, false, std::nullopt},
      {"Control", "ControlLeft", false, true, false, std::nullopt},
      {"CapsLock", "CapsLock", false, false, false, std::nullopt},
      {"Unidentified", "", false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    BrowserKey e{c.key, c.code, c.shift, c.ctrl, c.alt, false};
    EXPECT_EQ(Show(PcKeyFromBrowser(e)), Show(c.expected))
        << c.key << " (" << c.code << ") shift " << c.shift << " ctrl " << c.ctrl << " alt " << c.alt;
  }
}

TEST(PcKeyFromBrowser, LeavesTheSystemsShortcutsAlone) {
  EXPECT_EQ(PcKeyFromBrowser({"c", "KeyC", false, false, false, true}), std::nullopt);
  EXPECT_EQ(PcKeyFromBrowser({"ArrowUp", "ArrowUp", false, false, false, true}), std::nullopt);
}

}  // namespace
}  // namespace lectern
