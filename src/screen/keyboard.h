// Keyboard and line input: GetKey (the one way to wait for a key), the one-line field
// editor, the prompt with its field, and ASCII upper-casing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/console.h"
#include "screen/line_editor.h"
#include "screen/screen.h"
#include "text/short_string.h"

namespace lectern {

ShortString UpperCase(const ShortString& text);
constexpr std::uint8_t UpperCase(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}

class Keyboard {
 public:
  Keyboard(Console& console, Screen& screen);

  // Waits for a key (idle time given while waiting) and returns its code; sets
  // ExtendedKey.
  std::uint8_t GetKey();
  // Waits as GetKey does, without reading the key: true once a key is waiting, false as
  // soon as stop() holds (looked at before every wait, so it is never late by more than
  // one idle call).
  bool WaitKeyUnless(const std::function<bool()>& stop);
  bool ExtendedKey() const { return extendedKey_; }
  void SetExtendedKey(bool extended) { extendedKey_ = extended; }

  // For the prompts of the status row. While one is held, every GetKey keeps the
  // screen's bottom row in sight: when the terminal has been made too short to show it
  // (the screen takes a new height only when the action under way has ended), the row
  // is shown again on the terminal's own bottom row, with the cursor when it stands in
  // it. The row it covers comes back when the hold ends, or when the terminal shows the
  // bottom row again.
  class BottomRowHold {
   public:
    explicit BottomRowHold(Keyboard& keyboard) : keyboard_(keyboard) { ++keyboard_.holds_; }
    ~BottomRowHold() {
      if (--keyboard_.holds_ == 0) keyboard_.PutBackCoveredRow();
    }
    BottomRowHold(const BottomRowHold&) = delete;
    BottomRowHold& operator=(const BottomRowHold&) = delete;

   private:
    Keyboard& keyboard_;
  };

  bool InsertMode() const { return insertMode_; }
  bool MonoDisplay() const { return monoDisplay_; }

  void DetectDisplay();
  void SetNormalCursor();
  void MoveAndWrite(int column, int row, const ShortString& text);

  // Edits a field of maxLen cells from column, row (the LineEditor's rules, shown
  // through the console's cursor-addressed writing); returns the text (initial on Esc)
  // and the key that ended the edit in lastKey.
  ShortString EditLine(int column, int row, int maxLen, const ShortString& initial, std::uint8_t& lastKey);
  // Shows prompt, then edits text in a field of maxLen cells right after it.
  void PromptLine(int column, int row, int maxLen, const ShortString& prompt, ShortString& text, std::uint8_t& lastKey);

 private:
  // Brings the copy of the bottom row up to date with the terminal's height.
  void KeepBottomRowInSight();
  // The cursor goes back to the bottom row, where the prompt's own code expects it.
  void ReturnCursor();
  // Carries out the field editor's writes for a field whose first cell is startCol.
  void ShowField(int startCol, const FieldOutputs& outputs);
  void PutBackCoveredRow();

  Console& console_;
  Screen& screen_;
  int holds_ = 0;
  int copyRow_ = 0;                    // the row showing the copy; 0: none
  std::vector<std::uint8_t> covered_;  // that row's cells before the copy
  bool cursorMoved_ = false;           // the cursor was taken from the bottom row to the copy
  bool extendedKey_ = false;
  bool insertMode_ = true;
  bool monoDisplay_ = false;
};

}  // namespace lectern
