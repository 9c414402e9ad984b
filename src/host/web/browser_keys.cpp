// Browser key events to PC keys.
#include "host/web/browser_keys.h"

#include <array>

#include "pc/key_codes.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern {

namespace {

struct NamedKey {
  std::string_view name;
  KeyId key;
};

constexpr std::array<NamedKey, 22> kNamedKeys = {{
    {"ArrowUp", kUp},     {"ArrowDown", kDown}, {"ArrowRight", kRight},
    {"ArrowLeft", kLeft}, {"Home", kHome},      {"End", kEnd},
    {"PageUp", kPgUp},    {"PageDown", kPgDn},  {"Insert", kIns},
    {"Delete", kDel},     {"F1", kF1},          {"F2", kF2},
    {"F3", kF3},          {"F4", kF4},          {"F5", kF5},
    {"F6", kF6},          {"F7", kF7},          {"F8", kF8},
    {"F9", kF9},          {"F10", kF10},        {"F11", kF11},
    {"F12", kF12},
}};

// Keys with a character code of their own and what Ctrl and Alt make of them on a PC
// (Ctrl-Enter is a line feed, Alt-Esc scan code 01h...). 0: no such key.
struct CodedKey {
  std::string_view name;
  std::uint8_t plain;
  std::uint8_t shiftScan;  // extended code with Shift, or 0 for the plain code
  std::uint8_t ctrl;       // plain code with Ctrl
  std::uint8_t ctrlScan;   // extended code with Ctrl, when ctrl is 0
  std::uint8_t altScan;
};

constexpr std::array<CodedKey, 4> kCodedKeys = {{
    {"Enter", plain::kEnter, 0, plain::kCtrlJ, 0, 0x1C},
    {"Escape", plain::kEsc, 0, plain::kEsc, 0, 0x01},
    {"Backspace", plain::kBackspace, 0, 127, 0, 0x0E},
    {"Tab", plain::kTab, scan::kShiftTab, 0, 0x94, 0},
}};

// The scan code of Alt with a digit or one of the two keys beside them.
std::uint8_t AltDigitScan(std::string_view code) {
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<std::uint8_t>(code[5] == '0' ? scan::kAlt1 + 9 : scan::kAlt1 + (code[5] - '1'));
  if (code == "Minus") return 0x82;
  if (code == "Equal") return 0x83;
  return 0;
}

// The letter of a physical letter key ("KeyC" is C), or 0. Used for Ctrl and Alt, where
// the key text depends on the layout and the system (Option-C types a cedilla).
char LetterOf(const BrowserKey& e) {
  if (e.code.size() == 4 && e.code.starts_with("Key") && e.code[3] >= 'A' && e.code[3] <= 'Z') return e.code[3];
  if (e.key.size() == 1) {
    const char c = e.key[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
  }
  return 0;
}

}  // namespace

std::optional<PcKey> PcKeyFromBrowser(const BrowserKey& e) {
  if (e.meta) return std::nullopt;  // the system's own shortcuts

  for (const NamedKey& k : kNamedKeys)
    if (e.key == k.name) {
      const std::uint8_t code = ScanFor(k.key, e.shift, e.ctrl, e.alt);
      if (code == 0) return std::nullopt;
      return Extended(code);
    }

  for (const CodedKey& k : kCodedKeys)
    if (e.key == k.name) {
      if (e.alt) return k.altScan ? std::optional<PcKey>(Extended(k.altScan)) : std::nullopt;
      if (e.ctrl) {
        if (k.ctrl) return Plain(k.ctrl);
        return k.ctrlScan ? std::optional<PcKey>(Extended(k.ctrlScan)) : std::nullopt;
      }
      if (e.shift && k.shiftScan) return Extended(k.shiftScan);
      return Plain(k.plain);
    }

  if (e.alt && !e.ctrl) {
    // AltGr arrives as Ctrl and Alt together and types a character: that is taken below.
    if (const char letter = LetterOf(e)) return Extended(AltLetterScan(letter));
    if (const std::uint8_t digit = AltDigitScan(e.code)) return Extended(digit);
    return std::nullopt;
  }
  if (e.ctrl && !e.alt) {
    const char letter = LetterOf(e);
    if (letter == 'C') return std::nullopt;
    if (letter) return Plain(static_cast<std::uint8_t>(letter - 'A' + 1));
    if (e.key == "[") return Plain(plain::kEsc);
    if (e.key == "\\") return Plain(28);
    if (e.key == "]") return Plain(29);
    return std::nullopt;
  }

  // A typed character: exactly one code point that code page 437 has. Glyphs that the
  // code page keeps among its control codes (a heart is 3, a left arrow 27) would act as
  // Ctrl-C or Esc, so they are not typeable, as in the terminal.
  std::size_t used = 0;
  char32_t cp = 0;
  if (e.key.empty() || !DecodeUtf8(e.key, used, cp) || used != e.key.size()) return std::nullopt;
  const std::optional<std::uint8_t> code = cp437::FromUnicode(cp);
  if (!code || *code < 32 || *code == 127) return std::nullopt;
  return Plain(*code);
}

}  // namespace lectern
