// What both output commands share: the scope question that turns Whole manuscript,
// Section, sCreen or Marked text into a range of lines, and the line source that gives
// each line of the range as plain text with its style codes kept.
#pragma once

#include <cstdint>

#include "text/short_string.h"
#include "viewer/viewer.h"

namespace lectern {

// The printer's answers that last for the whole run.
struct PrintSettings {
  bool UseAltLines = false;
  bool ContinuePages = true;
};

// The send command's remembered answers.
struct SendState {
  ShortString SendFileName;
  std::uint8_t ExistsChoice = 'A';
};

// The output commands' state beside the viewer's: what the last scope question chose
// beyond the range, the printer's and the send command's remembered answers.
struct OutputState {
  // The range is the marked block: the last printed page is not filled up.
  bool MarkedScope = false;
  PrintSettings print;
  SendState send;
};

// Asks the scope question; sets PromptKey (27: cancelled, 0: a range was chosen), the
// viewer's RangeFirst and RangeLast, and MarkedScope. Ends a growing block even when
// cancelled.
void ChooseOutputScope(Viewer& viewer, OutputState& output);

struct OutputLine {
  bool omit = false;          // a screen-only line: written nowhere and not counted
  ShortString text;           // IndentString (unless the line holds it) and its text, style codes kept
  std::size_t textStart = 0;  // where the line's own text begins in text, past the indent
};
[[nodiscard]] OutputLine FetchOutputLine(Viewer& viewer, std::uint16_t line);

}  // namespace lectern
