// Counting and choosing launch lines, parsing them, and the hand-over of the display
// around the program.
#include "launcher/launch_lines.h"

#include "screen/screen.h"
#include "store/line_decoder.h"
#include "viewer/bars.h"
#include "viewer/renderer.h"
#include "viewer/startup.h"

namespace lectern {

namespace {

constexpr std::uint8_t kChooseKey = 'X';  // 88: Shift-F5's scan code too

enum class Direction : std::uint8_t { kForward, kBackward };

ShortString LaunchText(const Viewer& viewer, int line) {
  return image::LineText(viewer.manuscript, line, viewer.state.TotalLines, image::Styles::kKeep).text;
}

int LastPageLine(const Viewer& viewer) { return viewer.state.TopLine + viewer.state.ScreenRows - 3; }
int RowOf(const Viewer& viewer, int line) { return line - viewer.state.TopLine + 2; }

// The bar steps over the page's launch lines, wrapping within the page.
void MoveLaunchBar(Viewer& viewer, int& cursor, Direction direction) {
  const int top = viewer.state.TopLine;
  const int last = LastPageLine(viewer);
  if (cursor >= top) DrawRow(viewer, cursor, RowOf(viewer, cursor));
  // At most one round of the page: the page holds launch lines when the bar is used.
  for (int steps = 0; steps <= last - top + 1; ++steps) {
    if (direction == Direction::kForward)
      cursor = cursor >= last ? top : cursor + 1;
    else
      cursor = cursor <= top ? last : cursor - 1;
    if (IsLaunchLine(viewer, cursor)) break;
  }
  const bool colour = viewer.screen.IsColourDisplay();
  const std::uint8_t attr = colour ? MakeAttr(0, 3) : MakeAttr(0, 7);
  const int row = RowOf(viewer, cursor);
  for (int x = 1; x <= TextMemory::kColumns; ++x) {
    ShortString cell;
    cell.push_back(viewer.windows.ReadChar(x, row));
    viewer.screen.WriteAt(x, row, attr, cell);
  }
}

// Why the program did not run, on a cleared screen, until a key.
void ShowRunFailure(Viewer& viewer, const ShortString& name, std::uint16_t result) {
  SetUpDisplay(viewer);
  viewer.windows.FillRect(1, 1, TextMemory::kColumns, viewer.state.ScreenRows, 7, 0, ' ');
  const auto line = [&viewer](int row, const ShortString& text) {
    viewer.screen.CentreColours(1, TextMemory::kColumns, row, 14, 0, text);
  };
  if (result == dos::kFileNotFound) {
    line(10, name + " not found.  " + "Press any key.");
  } else if (result == dos::kNotEnoughMemory) {
    line(10, "Not enough memory to run program.");
    line(11, "Consider increasing the availability of");
    line(12, "either EMS memory or disk space on current drive.");
    line(13, "Press any key.");
  } else {
    line(10, "Cannot execute " + name + "   " + "Press any key.");
  }
  (void)viewer.keyboard.GetKey();
}

}  // namespace

bool IsLaunchLine(const Viewer& viewer, int line) {
  const image::LineTextResult result =
      image::LineText(viewer.manuscript, line, viewer.state.TotalLines, image::Styles::kKeep);
  return !result.isRunLine && result.text.size() >= 2 && result.text[0] == '[' && result.text[1] == 'X';
}

LaunchRequest ParseLaunchLine(const ShortString& text) {
  LaunchRequest request;
  const std::size_t n = text.size();
  std::size_t i = 2;  // past "[X"
  for (int option = 0; option < 2; ++option) {
    while (i < n && text[i] == ' ') ++i;
    if (i < n && text[i] == '-') {
      const std::uint8_t letter = i + 1 < n ? UpperCase(text[i + 1]) : 0;
      if (letter == 'P') request.NoPause = true;
      if (letter == 'S') request.NoSwap = true;
      i += 2;
    }
  }
  while (i < n && text[i] != ':') ++i;
  ++i;  // the command starts after the ":" (past the end when there is none)
  std::size_t end = i;
  if (i < n) {
    end = i + 1;
    while (end < n && text[end] != ']') ++end;
  }
  ShortString command;
  for (std::size_t k = i; k < end && k < n; ++k) command.push_back(text[k]);

  const std::string_view view = command.view();
  const std::size_t blank = view.find(' ');
  if (blank == std::string_view::npos) {
    request.name = command;
  } else {
    request.name = ShortString(view.substr(0, blank));
    const std::size_t start = view.find_first_not_of(' ', blank);
    if (start != std::string_view::npos) request.parameters = ShortString(view.substr(start));
  }
  request.name = UpperCase(request.name);
  return request;
}

void RunLaunchLine(Viewer& viewer, Launcher& launcher, const ShortString& text) {
  launcher.request = ParseLaunchLine(text);
  const LaunchRequest& request = launcher.request;
  Terminal& terminal = viewer.console.Term();

  Shutdown(viewer);
  // The program gets the terminal in its normal mode, under the line that names it.
  terminal.Suspend();
  terminal.ShowNormal("Executing " + request.name.str() + "\r\n", true);
  launcher.lookup.RunProgram(request.name, request.parameters, request.NoSwap);
  const std::uint16_t result = launcher.lookup.RunResult;

  if (result != 0) {
    terminal.Resume();
    ShowRunFailure(viewer, request.name, result);
    return;
  }
  if (!request.NoPause) {
    // Asked for below what the program wrote, so that its output stays in view.
    const std::size_t pad = (TextMemory::kColumns - (sizeof kReturnPrompt - 1)) / 2;
    terminal.ShowNormal("\r\n" + std::string(pad, ' ') + kReturnPrompt, false);
    viewer.console.WaitKeyNormal();
    // The prompt's line is ended there, so that what the normal screen shows next (the
    // shell's prompt once the viewer has ended) starts below it, not over it.
    terminal.ShowNormal("\r\n", false);
  }
  terminal.Resume();
}

void ChooseProgram(Viewer& viewer, Launcher& launcher) {
  const int top = viewer.state.TopLine;
  const int last = LastPageLine(viewer);
  int count = 0;
  int first = 0;
  for (int line = top; line <= last; ++line) {
    if (!IsLaunchLine(viewer, line)) continue;
    if (count++ == 0) first = line;
  }

  int chosen = 0;
  if (count == 1) {
    chosen = first;
  } else if (count >= 2) {
    const bool colour = viewer.screen.IsColourDisplay();
    viewer.screen.WriteAt(1, viewer.state.ScreenRows, colour ? MakeAttr(14, 4) : MakeAttr(0, 7), kSelectPrompt);
    int cursor = top - 1;
    MoveLaunchBar(viewer, cursor, Direction::kForward);
    Keyboard::BottomRowHold inSight(viewer.keyboard);
    for (;;) {
      const std::uint8_t key = UpperCase(viewer.keyboard.GetKey());
      const bool extended = viewer.keyboard.ExtendedKey();
      if (extended && (key == scan::kUp || key == scan::kLeft)) MoveLaunchBar(viewer, cursor, Direction::kBackward);
      if (extended && (key == scan::kDown || key == scan::kRight)) MoveLaunchBar(viewer, cursor, Direction::kForward);
      // Compared by code alone: an extended key with one of these codes (Shift-F5 is
      // 88) ends the choice as Esc does.
      if (key == plain::kEnter || key == plain::kEsc || key == kChooseKey) {
        if (!extended && key != plain::kEsc) chosen = cursor;
        break;
      }
    }
  }

  if (chosen != 0) {
    RunLaunchLine(viewer, launcher, LaunchText(viewer, chosen));
    ReturnToDisplay(viewer);
  } else {
    DrawBars(viewer);
    DrawPage(viewer);
  }
}

}  // namespace lectern
