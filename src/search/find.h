// Find and repeat: the reader types a text and the viewer jumps to the next line of the
// manuscript, or of the current section, that holds it, with the match highlighted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "text/short_string.h"
#include "viewer/viewer.h"

namespace lectern {

// Find's remembered text and range choice, for the whole run.
struct FindState {
  ShortString SearchText;
  ShortString SearchUpper;
  bool GlobalSearch = true;
  std::uint16_t SearchLine = 1;
  std::uint16_t ResumeLine = 0;
};

// The command behind F (kNew), and behind R, Ctrl-L and a repeating Enter (kRepeat):
// asks for the text and the range, or repeats the last find; brings the matching line
// onto the page and highlights the match, or shows why nothing was found. The bars are
// redrawn on return. A repeat before any text was given does nothing at all.
void Find(Viewer& viewer, FindState& find, FindMode mode);

// Puts Find into the viewer's hooks, over one FindState for the run, which start-up sets
// back to its first values; returns that state.
std::shared_ptr<FindState> InstallFind(Viewer& viewer);

// Where searchUpper first occurs in line, upper-cased with ASCII-only folding
// (0-based); none for an empty searchUpper.
[[nodiscard]] std::optional<int> FindInLine(const ShortString& line, const ShortString& searchUpper);

// The progress figure shown while line is examined in the range first..last: the share
// of the range before line, in whole per cent, rounded half away from zero. Lines
// before first (a repeat that resumes there) count as 0.
[[nodiscard]] int SearchProgress(int line, int first, int last);

// The top line that shows line in row 12, or as near the top as the manuscript allows.
[[nodiscard]] std::uint16_t TopLineShowing(int line);

}  // namespace lectern
