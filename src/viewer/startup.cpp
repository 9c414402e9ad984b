// Start-up in its fixed order, shutdown, and the quit question.
#include "viewer/startup.h"

#include <algorithm>
#include <cstdlib>

#include "pc/dos_files.h"
#include "viewer/app.h"
#include "viewer/bars.h"
#include "viewer/block.h"
#include "viewer/main_loop.h"
#include "viewer/navigation.h"
#include "viewer/renderer.h"
#include "viewer/schemes.h"

namespace lectern {

namespace {

constexpr std::uint8_t kTextModeColour80 = 3;
constexpr std::uint8_t kLastTextMode = 7;
constexpr char kHelpFile[] = "HELP.DOC";

// Trailing blanks off every title, then all padded to the longest, so the menu's
// selection bar has one length.
void EqualiseSectionTitles(Viewer& viewer) {
  image::Manuscript& manuscript = viewer.manuscript;
  const int n = SectionTitleCount(viewer);
  std::size_t longest = 0;
  for (int k = 1; k <= n; ++k) {
    ShortString title(manuscript.SectionTitle(k));
    TrimRight(title);
    manuscript.SetSectionTitle(k, title.view());
    longest = std::max(longest, title.size());
  }
  for (int k = 1; k <= n; ++k) {
    ShortString title(manuscript.SectionTitle(k));
    title.resize(longest);
    manuscript.SetSectionTitle(k, title.view());
  }
}

// The first HELP.DOC that can be read: one that F1 would fail to open is passed over.
// barsFirst: the first screen shows the bars (no menu comes first).
void FindHelpFile(Viewer& viewer, bool barsFirst) {
  ViewState& state = viewer.state;
  if (viewer.services.helpLookup) {
    state.HelpPath = viewer.services.helpLookup();
    state.HelpAvailable = !state.HelpPath.empty();
    return;
  }
  // Names match regardless of case, so the search reads every directory along PATH that
  // lacks the name as written: with no help file anywhere, most of a millisecond. The
  // first screen needs only to know whether F1 finds one, and a HELP.DOC so named says
  // it will; the search itself waits until that screen is out, before the first key is
  // read. Only a help file named in another case, and none so named, changes the title
  // bar then.
  const std::string path = viewer.process.GetEnv("PATH");
  state.HelpAvailable = ReadableFileAsNamed(kHelpFile, path);
  viewer.console.AfterScreenShown([&viewer, path, barsFirst] {
    ViewState& settled = viewer.state;
    const bool shown = settled.HelpAvailable;
    settled.HelpPath = FindReadableFile(kHelpFile, path);
    settled.HelpAvailable = !settled.HelpPath.empty();
    // A menu first draws the bars as it closes, with what was found.
    if (barsFirst && settled.HelpAvailable != shown) DrawBars(viewer);
  });
}

}  // namespace

void SetUpDisplay(Viewer& viewer) {
  ViewState& state = viewer.state;
  if (viewer.screen.GetVideoMode() > kLastTextMode) viewer.console.SetTextMode(kTextModeColour80);
  state.ScreenRows = viewer.console.WindowBottom();
  if (!viewer.screen.IsColourDisplay())
    state.DisplayClass = DisplayKind::kMonochrome;
  else if (viewer.screen.IsEgaOrVga())
    state.DisplayClass = DisplayKind::kEgaOrVga;
  else
    state.DisplayClass = DisplayKind::kCga;
  state.CgaDisplay = state.DisplayClass == DisplayKind::kCga;
  BlinkOff(viewer, state.DisplayClass);
  viewer.windows.CursorOff();
}

void ReturnToDisplay(Viewer& viewer) {
  ViewState& state = viewer.state;
  const int rowsBefore = state.ScreenRows;
  SetUpDisplay(viewer);
  // Only a new height moves the page: on the same rows the reader gets back the page
  // they left, also a last page that PgDn left partly empty.
  if (state.ScreenRows != rowsBefore) {
    const int lastTop = std::max(1, state.TotalLines - (state.ScreenRows - 3));
    if (state.TopLine > lastTop) state.TopLine = static_cast<std::uint16_t>(lastTop);
  }
  UpdateBlock(viewer);
  DrawBars(viewer);
  DrawPage(viewer);
}

void Startup(Viewer& viewer) {
  ViewState& state = viewer.state;
  image::Manuscript& manuscript = viewer.manuscript;
  const bool colour = viewer.screen.IsColourDisplay();

  state.SavedTextAttr = viewer.console.TextAttr();
  SetUpDisplay(viewer);
  state.BookmarkLine = 0;

  ApplyScheme(viewer, colour ? manuscript.SchemeNumber() : 0);
  // A number that is no scheme never comes this far: the entry has answered it
  // (SchemeArgumentRefusal) before it took the terminal.
  const int chosen = ParseSchemeArgument(viewer.process.Arguments());
  if (chosen >= 0) {
    ApplyScheme(viewer, chosen);
    manuscript.SetSchemeNumber(static_cast<std::uint8_t>(chosen));
  }

  state.TotalLines = manuscript.LineCount();
  state.HorizontalOffset = 0;
  UseNormalAttr(viewer);

  if (colour) {
    viewer.scheme.FoundAttr = MakeAttr(0, 3);
    SetPromptAttr(viewer);
  } else {
    viewer.scheme.FoundAttr = MakeAttr(0, 7);
    viewer.scheme.PromptAttr = MakeAttr(15, 0);
  }
  // A marked line must stand out from the text, whatever the starting scheme.
  viewer.scheme.MarkAttr = MakeAttr(0, 7);
  if ((viewer.scheme.MarkAttr & 0xF0) == (viewer.scheme.NormalAttr & 0xF0)) viewer.scheme.MarkAttr = MakeAttr(7, 0);

  // Whether the menu is the first screen (below), where the bars are not.
  const bool menuFirst = SectionTitleCount(viewer) >= 2 && viewer.openAt == 0 && viewer.hooks.MainMenu;
  FindHelpFile(viewer, !menuFirst);

  viewer.windows.FillRect(1, 1, TextMemory::kColumns, state.ScreenRows, 7, 0, ' ');
  viewer.windows.CursorOff();

  state.TopLine = 1;
  // The indent is a string of at most one row; a larger header value gives a full row.
  state.IndentString = FillString(' ', std::min<int>(manuscript.Indent(), TextMemory::kColumns));
  EqualiseSectionTitles(viewer);
  // The commands begin the run: find forgets its text, send its file name, the menu
  // selects its first entry and takes the titles' width.
  for (const ViewerHooks::Action& start : viewer.hooks.start) start(viewer);

  // A reader who asked for a place (the page's address) gets the text there at once;
  // otherwise, with a table of contents, the menu comes first, whatever scheme the reader
  // asked for.
  if (viewer.openAt > 0) state.TopLine = std::min(viewer.openAt, std::max<std::uint16_t>(state.TotalLines, 1));
  if (menuFirst) {
    viewer.hooks.MainMenu(viewer);
  } else {
    DrawBars(viewer);
    DrawPage(viewer);
  }
}

void Shutdown(Viewer& viewer) {
  BlinkOn(viewer, viewer.state.DisplayClass);
  viewer.windows.CursorOn();
  viewer.console.SetTextAttr(viewer.state.SavedTextAttr);
  viewer.console.ClrScr();
}

void QuitQuestion(Viewer& viewer) {
  ChoiceQuestion question;
  question.text = "  Quit? (Y/N) Y  ";
  question.answers = "YN";
  question.attr = MakeAttr(7, 0);
  question.extended = ExtendedKeys::kByCode;
  question.after = AfterChoice::kKeepAttr;
  const std::uint8_t answer = ChoicePrompt(viewer, question);
  if (answer == 'Y') {
    Shutdown(viewer);
    viewer.process.Exit(0);
  }
  viewer.state.LastKey = answer;
}

void Run(Viewer& viewer) {
  Startup(viewer);
  MainLoop(viewer);
  Shutdown(viewer);
  viewer.process.Exit(0);
  std::abort();  // Exit does not return; the compiler cannot see that through the virtual call
}

}  // namespace lectern
