// The PC keyboard's scan codes for the cursor block and the function keys, plain and
// with Shift, Ctrl and Alt: one table for every backend that turns its own key events
// (terminal sequences, browser key events) into PC keys.
#pragma once

#include <array>
#include <cstdint>

namespace lectern {

enum KeyId : std::uint8_t {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kKeyCount
};

// The codes plain, with Shift, with Ctrl and with Alt (0: the PC keyboard has no such
// key).
struct PcCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// Shift does not change the grey cursor keys' scan codes; Ctrl and Alt give the
// enhanced keyboard's codes (Ctrl-Left 73h, Alt-Up 98h...).
inline constexpr std::array<PcCodes, kKeyCount> kPcCodes = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E},
    {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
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
