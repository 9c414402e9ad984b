// The video BIOS and display adapter, answered from a display profile: video mode,
// adapter probes, equipment word, blink switch, CGA mode register, cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lectern {

enum class Adapter : std::uint8_t {
  kMda,
  kCga,
  kEgaMono,
  kEgaColour,
  kVgaMono,
  kVgaColour,
  kMcgaMono,
  kMcgaColour,
};

struct DisplayProfile {
  Adapter adapter = Adapter::kVgaColour;
  std::uint8_t videoMode = 3;  // 7 for the monochrome adapters

  static DisplayProfile ColourVga() { return {Adapter::kVgaColour, 3}; }
  static DisplayProfile Monochrome() { return {Adapter::kMda, 7}; }
  // The profile a test names: the adapter in its usual text mode (7 for MDA, EGA and
  // VGA with a mono monitor, 2 for MCGA with a mono monitor, else 3). Mode 2 on a
  // colour adapter is {Adapter::kVgaColour, 2}.
  static DisplayProfile For(Adapter adapter);
};

class VideoBios {
 public:
  explicit VideoBios(DisplayProfile profile = DisplayProfile::ColourVga());

  const DisplayProfile& Profile() const { return profile_; }

  // INT 10h AH=0Fh: the current video mode.
  std::uint8_t GetVideoMode() const { return mode_; }
  // INT 10h AH=00h.
  void SetVideoMode(std::uint8_t mode) { mode_ = mode; }

  // INT 10h AX=1A00h: the active display code (BL) when the BIOS knows the call.
  std::optional<std::uint8_t> ReadDisplayCombination() const;
  // INT 10h AX=1C00h CX=0007h: true when AL comes back as 1Ch.
  bool ProbeStateSave() const;
  // INT 10h AX=1200h BL=32h: true when AL comes back as 12h.
  bool ProbeAlternateSelect() const;
  // INT 10h AH=12h BL=10h: BH (0 colour, 1 mono) of an EGA-class BIOS; nullopt when BX
  // comes back unchanged (no EGA).
  std::optional<std::uint8_t> EgaInformation() const;
  // INT 11h: the BIOS equipment word (bits 4-5: initial video mode, 11b = mono).
  std::uint16_t EquipmentWord() const;

  // INT 10h AX=1003h: BL=0 intensity (blinking off), BL=1 blinking.
  void SetBlinking(bool on) { blinking_ = on; }
  bool Blinking() const { return blinking_; }
  // Port 3D8h: recorded for tests; bit 5 is the blink bit on a CGA.
  void WriteCgaModeRegister(std::uint8_t value);
  const std::vector<std::uint8_t>& CgaModeWrites() const { return cgaWrites_; }

  // INT 10h AH=02h/03h: cursor position, 1-based.
  void SetCursorPosition(int col, int row) {
    cursorCol_ = col;
    cursorRow_ = row;
  }
  int CursorColumn() const { return cursorCol_; }
  int CursorRow() const { return cursorRow_; }
  // INT 10h AH=01h: cursor shape as CH, CL; bit 5 of start (20h) hides the cursor.
  void SetCursorShape(std::uint8_t start, std::uint8_t end) {
    cursorStart_ = start;
    cursorEnd_ = end;
  }
  std::uint8_t CursorStart() const { return cursorStart_; }
  std::uint8_t CursorEnd() const { return cursorEnd_; }
  bool CursorHidden() const { return (cursorStart_ & 0x20) != 0 || (cursorStart_ == 0 && cursorEnd_ == 0); }

  // The console's retrace-wait switch; recorded, no other effect.
  void SetRetraceWait(bool on) { retraceWait_ = on; }
  bool RetraceWait() const { return retraceWait_; }

 private:
  DisplayProfile profile_;
  std::uint8_t mode_;
  bool blinking_ = true;
  std::vector<std::uint8_t> cgaWrites_;
  int cursorCol_ = 1;
  int cursorRow_ = 1;
  std::uint8_t cursorStart_ = 6;
  std::uint8_t cursorEnd_ = 7;
  bool retraceWait_ = false;
};

}  // namespace lectern
