// Keys in the PC convention: a plain key is its character code, an extended key is the
// BIOS scan code that follows a 0 byte.
#pragma once

#include <cstdint>

namespace lectern {

struct PcKey {
  std::uint8_t code = 0;
  bool extended = false;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

constexpr PcKey Plain(std::uint8_t code) { return {code, false}; }
constexpr PcKey Extended(std::uint8_t scan) { return {scan, true}; }

// Codes of the plain keys that the viewer and its terminals read by name: the control
// characters the keyboard gives for them.
namespace plain {
constexpr std::uint8_t kCtrlC = 3;  // ends the program, as Ctrl-Break does
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCtrlJ = 10;  // a line feed: not Enter
constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlS = 19;
constexpr std::uint8_t kEsc = 27;
}  // namespace plain

// Scan codes of the extended keys the viewer binds.
namespace scan {
constexpr std::uint8_t kCtrl2 = 0x03;  // Ctrl-2 gives 0 and then this code
constexpr std::uint8_t kShiftTab = 0x0F;
constexpr std::uint8_t kAltQ = 0x10, kAltW = 0x11, kAltE = 0x12, kAltR = 0x13, kAltT = 0x14, kAltY = 0x15, kAltU = 0x16,
                       kAltI = 0x17, kAltO = 0x18, kAltP = 0x19;
constexpr std::uint8_t kAltA = 0x1E, kAltS = 0x1F, kAltD = 0x20, kAltF = 0x21, kAltG = 0x22, kAltH = 0x23, kAltJ = 0x24,
                       kAltK = 0x25, kAltL = 0x26;
constexpr std::uint8_t kAltZ = 0x2C, kAltX = 0x2D, kAltC = 0x2E, kAltV = 0x2F, kAltB = 0x30, kAltN = 0x31, kAltM = 0x32;
constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr std::uint8_t kF10 = 0x44;
constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50,
                       kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr std::uint8_t kShiftF1 = 0x54;  // Shift-F1..F10 are 0x54..0x5D
constexpr std::uint8_t kCtrlF1 = 0x5E;   // Ctrl-F1..F10 are 0x5E..0x67
constexpr std::uint8_t kAltF1 = 0x68;    // Alt-F1..F10 are 0x68..0x71
constexpr std::uint8_t kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75, kCtrlPgDn = 0x76, kCtrlHome = 0x77;
constexpr std::uint8_t kAlt1 = 0x78;  // Alt-1..Alt-0 are 0x78..0x81
constexpr std::uint8_t kCtrlPgUp = 0x84, kF11 = 0x85, kF12 = 0x86;
}  // namespace scan

// Scan code of Alt + a letter (either case), 0 for anything else.
constexpr std::uint8_t AltLetterScan(char letter) {
  constexpr std::uint8_t kTable[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                       0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') return kTable[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kTable[letter - 'A'];
  return 0;
}

}  // namespace lectern
