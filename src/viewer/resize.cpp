// The viewer over a terminal whose window is resized while it runs.
#include "viewer/resize.h"

#include <string>

#include "viewer/bars.h"
#include "viewer/startup.h"

namespace lectern {

namespace {

bool LargeEnough(int columns, int rows) { return columns >= kMinimumColumns && rows >= kMinimumRows; }

void ShowSizeNotice(Viewer& viewer, int columns, int rows) {
  viewer.windows.FillRect(1, 1, TextMemory::kColumns, rows, 7, 0, ' ');
  viewer.windows.CursorOff();
  const std::string text = "Lectern needs at least " + std::to_string(kMinimumColumns) + "x" +
                           std::to_string(kMinimumRows) + ": this terminal is " + std::to_string(columns) + "x" +
                           std::to_string(rows);
  // Centred in what the terminal shows, not in the 80 columns it cannot.
  const int right = std::min(columns, TextMemory::kColumns);
  WriteCentred(viewer, 1, right, (rows + 1) / 2, MakeAttr(7, 0), ShortString(text));
}

}  // namespace

bool TerminalSizeChanged(Viewer& viewer) {
  const Terminal& terminal = viewer.console.Term();
  return terminal.Rows() != viewer.console.Memory().Rows() || terminal.Columns() < kMinimumColumns;
}

void FollowTerminalSize(Viewer& viewer) {
  const Terminal& terminal = viewer.console.Term();
  for (;;) {
    const int rows = terminal.Rows(), columns = terminal.Columns();
    viewer.console.FollowTerminalHeight();
    if (LargeEnough(columns, rows)) break;
    ShowSizeNotice(viewer, columns, rows);
    const auto resized = [&] { return terminal.Rows() != rows || terminal.Columns() != columns; };
    while (viewer.keyboard.WaitKeyUnless(resized)) {
      // Ctrl-C ends the program inside the key read, as it does everywhere.
      const std::uint8_t key = viewer.keyboard.GetKey();
      if (!viewer.keyboard.ExtendedKey() && (key == 'q' || key == 'Q')) {
        Shutdown(viewer);
        viewer.process.Exit(0);
      }
    }
  }
  ReturnToDisplay(viewer);
  ShowPosition(viewer);
}

}  // namespace lectern
