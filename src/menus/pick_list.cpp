// The pick list: layout arithmetic, the list screen (frame, band, backdrop, entries,
// prompt) and its key loop with the quit box.
#include "menus/pick_list.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "screen/keyboard.h"
#include "viewer/bars.h"
#include "viewer/navigation.h"
#include "viewer/renderer.h"
#include "viewer/startup.h"

namespace lectern {

namespace {

// Three columns of 22 fit beside each other with a gap of two.
constexpr int kThreeColumnWidth = 22;
constexpr int kBandWidth = 41;  // columns 21..61, between the shadings
constexpr std::uint8_t kUpperHalf = 0xDF, kLowerHalf = 0xDC;
constexpr std::uint8_t kYellow = 14;

constexpr const char* kPrompt = " Select with arrow keys, Enter to accept, <C>ancel, Escape or \"Q\" to quit ";

// One shading pattern: runs of (character, count) from the screen edge inwards.
struct ShadeRun {
  std::uint8_t ch;
  int count;
};
struct ShadePattern {
  std::array<ShadeRun, 4> left;
  std::array<ShadeRun, 4> right;
};

// By the tens of the menu style: 0..10 the gradient, then light, medium, dark and full
// blocks. The gradients are light at the screen edges and solid next to the band.
constexpr std::array<ShadePattern, 5> kShades = {{
    {{{{0xB0, 11}, {0xB1, 5}, {0xB2, 3}, {0xDB, 1}}}, {{{0xDB, 1}, {0xB2, 3}, {0xB1, 5}, {0xB0, 10}}}},
    {{{{0xB0, 20}, {0, 0}, {0, 0}, {0, 0}}}, {{{0xB0, 19}, {0, 0}, {0, 0}, {0, 0}}}},
    {{{{0xB1, 20}, {0, 0}, {0, 0}, {0, 0}}}, {{{0xB1, 19}, {0, 0}, {0, 0}, {0, 0}}}},
    {{{{0xB2, 20}, {0, 0}, {0, 0}, {0, 0}}}, {{{0xB2, 19}, {0, 0}, {0, 0}, {0, 0}}}},
    {{{{0xDB, 20}, {0, 0}, {0, 0}, {0, 0}}}, {{{0xDB, 19}, {0, 0}, {0, 0}, {0, 0}}}},
}};

int ShadeIndex(std::uint8_t menuStyle) {
  if (menuStyle <= 10) return 0;
  if (menuStyle <= 20) return 1;
  if (menuStyle <= 30) return 2;
  if (menuStyle <= 40) return 3;
  return 4;
}

// The header is trusted, but the list never reaches past its 56 title slots.
int TitleCount(Viewer& viewer) {
  return std::clamp(SectionTitleCount(viewer), 0, static_cast<int>(image::kMaxSectionTitles));
}

// The first three-column layout cuts every entry to 22 in the header's copy, so the cut
// also shows in the title bar for the rest of the run.
void CutForThreeColumns(Viewer& viewer, MenuState& menu, int n) {
  for (int i = 1; i <= n; ++i) {
    const std::string_view title = viewer.manuscript.SectionTitle(i);
    if (title.size() > static_cast<std::size_t>(kThreeColumnWidth))
      viewer.manuscript.SetSectionTitle(i, title.substr(0, kThreeColumnWidth));
  }
  menu.MenuItemWidth = kThreeColumnWidth;
}

// The layout's rows are those of a 25-row screen, where the longest lists (19 entries,
// rows 6 to 24) end just above the prompt row. On 24 rows they would stand on the
// prompt, so the list moves up as far as it must to keep every entry above it: one row.
// Its first row is then row 5, which a band of three title lines uses for its lower
// edge; the entries are drawn over that edge, so that none is lost.
void KeepAbovePromptRow(PickLayout& layout, int screenRows) {
  const int lastRow = layout.top + layout.j;  // no list column is longer than the first
  if (lastRow >= screenRows) layout.top -= lastRow - screenRows + 1;
}

PickLayout Layout(Viewer& viewer, MenuState& menu, int n) {
  PickLayout layout = WorkOutLayout(n, menu.MenuItemWidth);
  if (layout.columns == 3 && menu.MenuItemWidth > kThreeColumnWidth) {
    CutForThreeColumns(viewer, menu, n);
    layout = WorkOutLayout(n, menu.MenuItemWidth);
  }
  KeepAbovePromptRow(layout, viewer.state.ScreenRows);
  return layout;
}

void DrawEntry(Viewer& viewer, const PickLayout& layout, int i, std::uint8_t attr) {
  const EntryPosition at = EntryAt(layout, i);
  viewer.screen.WriteAt(at.column, at.row, attr, ShortString(viewer.manuscript.SectionTitle(i)));
}

// The band row: left shading, 41 band characters, right shading.
ShortString BandRow(std::uint8_t menuStyle, std::uint8_t bandChar) {
  ShortString row = ShadeString(menuStyle, ShadeSide::kLeft);
  row.Append(kBandWidth, bandChar);
  row.Append(ShadeString(menuStyle, ShadeSide::kRight));
  return row;
}

// The backdrop lines stored after the text fill the screen from row 1, unshifted.
void DrawBackdrop(Viewer& viewer) {
  const ViewState& state = viewer.state;
  const RowOptions backdrop{.HorizontalOffset = 0, .DrawPastEnd = true};
  const int count = viewer.manuscript.BackdropLineCount();
  for (int r = 1; r <= count && r <= state.ScreenRows; ++r) DrawRow(viewer, state.TotalLines + r, r, backdrop);
}

void DrawListScreen(Viewer& viewer, const MenuColours& colours, const PickLayout& layout, int n, int selection) {
  image::Manuscript& manuscript = viewer.manuscript;
  const std::uint8_t attr = MakeAttr(colours.foreground, colours.background);
  const int rows = viewer.state.ScreenRows;
  const bool backdrop = manuscript.BackdropFlag() != 0;
  if (!backdrop) {
    viewer.screen.DrawBox(1, 1, TextMemory::kColumns, rows, colours.foreground, colours.background, 1);
    const int titleLines = std::min<int>(manuscript.TitleLineCount(), image::kMaxTitleLines);
    if (titleLines > 0) {
      const std::uint8_t style = manuscript.MenuStyle();
      viewer.screen.WriteAt(1, 1, attr, BandRow(style, kUpperHalf));
      for (int t = 1; t <= titleLines; ++t) {
        viewer.screen.WriteAt(1, t + 1, attr, BandRow(style, ' '));
        viewer.screen.CentreColours(1, TextMemory::kColumns, t + 1, kYellow, colours.background,
                                    ShortString(manuscript.TitleLine(t)));
      }
      viewer.screen.WriteAt(1, titleLines + 2, attr, BandRow(style, kLowerHalf));
    }
  } else {
    DrawBackdrop(viewer);
  }
  for (int i = 1; i <= n; ++i) DrawEntry(viewer, layout, i, attr);
  DrawEntry(viewer, layout, selection, colours.selection);
  viewer.console.SetTextAttr(attr);
  if (!backdrop) WriteCentred(viewer, 1, TextMemory::kColumns, rows, attr, kPrompt);
}

[[noreturn]] void Quit(Viewer& viewer) {
  Shutdown(viewer);
  viewer.process.Exit(0);
  std::abort();  // Exit does not return; the compiler cannot see that through the virtual call
}

// "Quit ? (Y/N)" in a double-lined box. Returns when the reader said no; quits otherwise.
void AskQuit(Viewer& viewer, const MenuColours& colours) {
  const int m = viewer.state.ScreenRows / 2 - (viewer.manuscript.TitleLineCount() < 3 ? 1 : 0);
  const std::uint8_t attr = MakeAttr(colours.foreground, colours.background);
  viewer.windows.FillRect(21, m - 1, 61, m + 5, colours.foreground, colours.background, ' ');
  viewer.screen.DrawBox(21, m - 1, 61, m + 5, colours.foreground, colours.background, 2);
  viewer.screen.WriteAt(35, m + 2, attr, "Quit ? (Y/N)");
  for (;;) {
    // Compared by code alone: an extended key with one of these codes counts as it.
    const std::uint8_t key = UpperCase(viewer.keyboard.GetKey());
    if (key == 'Y' || key == 'Q') Quit(viewer);
    if (key == plain::kEsc || key == 'N') break;
  }
  viewer.windows.FillRect(21, m - 1, 61, m + 5, colours.foreground, colours.background, ' ');
}

}  // namespace

PickLayout WorkOutLayout(int n, int itemWidth) {
  PickLayout layout;
  const int h = itemWidth / 2;
  if (n <= 16) {
    layout.columns = 1;
    layout.j = n;
    layout.x1 = 41 - h;
    layout.top = 14 - n / 2;
    if (n < 7) --layout.top;
    if (n == 16) ++layout.top;
  } else if (n <= 32) {
    layout.columns = 2;
    layout.j = n / 2 + n % 2;  // column 1 takes the odd entry
    layout.x1 = 21 - h;
    layout.x2 = 61 - h;
    layout.top = 14 - layout.j / 2;
    if (n > 30) ++layout.top;
  } else {
    layout.columns = 3;
    layout.j = n / 3 + (n % 3 != 0 ? 1 : 0);
    const int r = n - layout.j;
    layout.k = layout.j + r / 2 + r % 2;
    layout.x1 = 17 - h;
    layout.x2 = 41 - h;
    layout.x3 = 65 - h;
    layout.top = 14 - layout.j / 2;
  }
  return layout;
}

EntryPosition EntryAt(const PickLayout& layout, int i) {
  if (layout.columns == 1 || i <= layout.j) return {layout.x1, layout.top + i};
  if (layout.columns == 2 || i <= layout.k) return {layout.x2, layout.top + i - layout.j};
  return {layout.x3, layout.top + i - layout.k};
}

int MoveLeft(const PickLayout& layout, int s, int n) {
  const int j = layout.j, k = layout.k;
  switch (layout.columns) {
    case 2: return std::min(s > j ? s - j : s + j, n);
    case 3:
      if (s > k) return s - k + j;
      if (s > j) return s - j;
      return std::min(s + k, n);
    default: return s;
  }
}

int MoveRight(const PickLayout& layout, int s, int n) {
  const int j = layout.j, k = layout.k;
  switch (layout.columns) {
    case 2: return MoveLeft(layout, s, n);
    case 3:
      if (s > k) return s - k;
      if (s > j) return std::min(s - j + k, n);
      return s + j;
    default: return s;
  }
}

ShortString ShadeString(std::uint8_t menuStyle, ShadeSide side) {
  const ShadePattern& pattern = kShades[ShadeIndex(menuStyle)];
  ShortString shade;
  for (const ShadeRun& run : side == ShadeSide::kLeft ? pattern.left : pattern.right)
    shade.Append(static_cast<std::size_t>(run.count), run.ch);
  return shade;
}

void PickList(Viewer& viewer, MenuState& menu, const MenuColours& colours) {
  const int n = TitleCount(viewer);
  std::uint8_t& s = menu.MenuSelection;
  if (s < 1 || s > n) s = 1;
  const PickLayout layout = Layout(viewer, menu, n);
  const std::uint8_t attr = MakeAttr(colours.foreground, colours.background);
  DrawListScreen(viewer, colours, layout, n, s);

  Keyboard& keyboard = viewer.keyboard;
  for (;;) {
    const std::uint8_t key = UpperCase(keyboard.GetKey());
    DrawEntry(viewer, layout, s, attr);
    if (keyboard.ExtendedKey()) {
      switch (key) {
        case scan::kUp: s = static_cast<std::uint8_t>(s == 1 ? n : s - 1); break;
        case scan::kDown: s = static_cast<std::uint8_t>(s == n ? 1 : s + 1); break;
        case scan::kHome: s = 1; break;
        case scan::kEnd: s = static_cast<std::uint8_t>(n); break;
        case scan::kLeft: s = static_cast<std::uint8_t>(MoveLeft(layout, s, n)); break;
        case scan::kRight: s = static_cast<std::uint8_t>(MoveRight(layout, s, n)); break;
        default: break;
      }
    }
    DrawEntry(viewer, layout, s, colours.selection);
    if (keyboard.ExtendedKey()) continue;
    if (key == plain::kEnter || key == 'C') {
      viewer.PromptKey = key == plain::kEnter ? 0 : plain::kEsc;
      viewer.windows.CursorOff();
      return;
    }
    if (key == 'Q') Quit(viewer);
    if (key == plain::kEsc) {
      AskQuit(viewer, colours);
      DrawListScreen(viewer, colours, layout, n, s);
    }
  }
}

}  // namespace lectern
