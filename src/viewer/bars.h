// The title bar and status line, the position display, and the status-row prompts and
// messages that every command borrows the status row for.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_string.h"
#include "viewer/viewer.h"

namespace lectern {

// Both bars, then ShowPosition.
void DrawBars(Viewer& viewer);
// Bottom line number and percentage into the status line; the current section's title
// into the title bar's gap (when there are section titles).
void ShowPosition(Viewer& viewer);
// Section title k centred between columns left and right of the title bar; clears what
// a longer title left there. Never writes over the short title or the key list.
void ShowSectionTitle(Viewer& viewer, int k, int left, int right);

// "  " + text + ".  Press any key.  " on the status row, a key, then DrawBars.
void ShowMessageWait(Viewer& viewer, const ShortString& text);
// A typed answer in a 37-column field on the status row, offering text. text gets the
// result (the offered text again after Esc); PromptKey the key that ended the edit.
void AskText(Viewer& viewer, const ShortString& prompt, ShortString& text);

// How a one-letter question treats extended keys: never as answers, or by their code
// like plain keys.
enum class ExtendedKeys : std::uint8_t { kIgnored, kByCode };
// What the question leaves behind: the console attribute as it was set for the
// question, or NormalAttr.
enum class AfterChoice : std::uint8_t { kKeepAttr, kNormalAttr };

struct ChoiceQuestion {
  // Ends in the default answer, a capital letter, followed by one or two blanks.
  ShortString text;
  std::string_view answers;  // accepted letters, upper case
  std::uint8_t attr = 0;     // console attribute for the question
  ExtendedKeys extended = ExtendedKeys::kIgnored;
  AfterChoice after = AfterChoice::kNormalAttr;
  bool escCancels = true;
};

// The one-letter question sequence: the question at column 1 of the status row, the
// cursor on the default letter, keys upper-cased until one is accepted; then the cursor
// hidden and the bars redrawn. Returns the letter, the default letter for Enter, or 27
// for Esc. PromptKey is left to the caller.
[[nodiscard]] std::uint8_t ChoicePrompt(Viewer& viewer, const ChoiceQuestion& question);

// 80 blanks in NormalAttr over the status row.
void ClearStatusRow(Viewer& viewer);
// The console's output attribute becomes NormalAttr.
void UseNormalAttr(Viewer& viewer);
// text at the console cursor in the console's attribute; the cursor goes right after it.
void WriteAtCursor(Viewer& viewer, const ShortString& text);
// text centred between columns left and right (at left when it does not fit).
void WriteCentred(Viewer& viewer, int left, int right, int row, std::uint8_t attr, const ShortString& text);
// Removes trailing blanks.
void TrimRight(ShortString& text);
// Decimal digits of value right-aligned in width columns (wider when it needs more).
[[nodiscard]] ShortString NumberText(unsigned value, int width);
// share * 100 rounded to the nearest whole number, a half away from zero (share >= 0):
// the per cent figures of the status line and of a find.
[[nodiscard]] long RoundedPercent(double share);

}  // namespace lectern
