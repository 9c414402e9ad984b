// The PC keyboard's scan codes for the cursor block and the function keys, plain and
// with Shift, Ctrl and Alt: one table for every backend that turns its own key events
// (terminal sequences, browser key events) into PC keys.
#pragma once

#include <array>
#include <cstdint>

#include "pc/keys.h"

namespace lectern {

enum KeyId : std::uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kKeyCount
};

// The codes plain, with Shift, with Ctrl and with Alt (0: the PC keyboard has no such
// key).
struct PcCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// F1..F10 (n 0..9): each family's codes run on from its first key's.
constexpr PcCodes FunctionKey(int n) {
  return {static_cast<std::uint8_t>(scan::kF1 + n), static_cast<std::uint8_t>(scan::kShiftF1 + n),
          static_cast<std::uint8_t>(scan::kCtrlF1 + n), static_cast<std::uint8_t>(scan::kAltF1 + n)};
}

// Shift does not change the grey cursor keys' scan codes; Ctrl and Alt give the
// enhanced keyboard's codes (Ctrl-Left 73h, Alt-Up 98h...).
inline constexpr std::array<PcCodes, kKeyCount> kPcCodes = {{
    {scan::kUp, scan::kUp, 0x8D, 0x98},
    {scan::kDown, scan::kDown, 0x91, 0xA0},
    {scan::kRight, scan::kRight, scan::kCtrlRight, 0x9D},
    {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 0x9B},
    {scan::kHome, scan::kHome, scan::kCtrlHome, 0x97},
    {scan::kEnd, scan::kEnd, scan::kCtrlEnd, 0x9F},
    {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, 0x99},
    {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, 0xA1},
    {scan::kIns, scan::kIns, 0x92, 0xA2},
    {scan::kDel, scan::kDel, 0x93, 0xA3},
    FunctionKey(0),
    FunctionKey(1),
    FunctionKey(2),
    FunctionKey(3),
    FunctionKey(4),
    FunctionKey(5),
    FunctionKey(6),
    FunctionKey(7),
    FunctionKey(8),
    FunctionKey(9),  // F1..F10
    {scan::kF11, 0x87, 0x89, 0x8B},
    {scan::kF12, 0x88, 0x8A, 0x8C},
}};

// The BIOS looks at Alt first, then Ctrl, then Shift, so Ctrl-Shift-F1 reads as Ctrl-F1.
constexpr std::uint8_t ScanFor(KeyId key, bool shift, bool ctrl, bool alt) {
  const PcCodes& codes = kPcCodes[key];
  if (alt) return codes.alt;
  if (ctrl) return codes.ctrl;
  if (shift) return codes.shift;
  return codes.plain;
}

}  // namespace lectern
