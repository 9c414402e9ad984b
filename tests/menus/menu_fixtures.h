// Manuscripts with section titles for the menu tests, and the way to look at a menu
// that is still waiting for its next key.
#pragma once

#include <cstdio>
#include <string>

#include "support/viewer_rig.h"

namespace lectern::testing {

// "Title 01" .. (all eight characters wide), section k starting at line 1 + 10 (k - 1).
inline image::ImageSpec WithTitles(int n, int lines = 600) {
  image::ImageSpec spec = Document(NumberedLines(lines));
  for (int k = 1; k <= n; ++k) {
    char title[24];
    std::snprintf(title, sizeof title, "Title %02d", k);
    spec.sectionTitles.push_back(title);
    spec.sectionStarts.push_back(static_cast<std::uint16_t>(1 + 10 * (k - 1)));
  }
  return spec;
}

// Start-up with the keys given so far; the menu, as the first screen, then waits for a
// key that is not there and is left on the screen as it stood.
inline void OpenAtStart(ViewerRig& rig) { EXPECT_THROW(rig.Start(), KeysExhausted); }

// The cells of a row from column, count long.
inline std::string Cells(const ViewerRig& rig, int row, int column, int count) {
  return rig.Row(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(count));
}

}  // namespace lectern::testing
