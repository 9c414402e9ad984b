// Find and repeat over the plain text of the manuscript's lines.
#include "search/find.h"

#include <string_view>

#include "screen/keyboard.h"
#include "store/line_decoder.h"
#include "viewer/bars.h"
#include "viewer/navigation.h"
#include "viewer/renderer.h"

namespace lectern {

namespace {

constexpr std::size_t kMaxSearchText = 80;
// Progress and the Esc check come every this many lines: often enough to feel live,
// rarely enough to cost nothing next to decoding the lines.
constexpr int kCheckEvery = 80;
constexpr int kProgressColumn = 13;  // inside the brackets of " Searching (    ) "
constexpr int kMessageMs = 1500;
constexpr int kFoundRow = 12;                                        // where a match is placed when it can be
constexpr unsigned kMessageForeground = 14, kMessageBackground = 0;  // yellow on black

// Asks for the text and the range. false when the reader cancelled either question.
bool AskTextAndRange(Viewer& viewer, FindState& find) {
  ShortString text = find.SearchText;
  AskText(viewer, "Text to find: ", text);
  if (text.size() > kMaxSearchText) text.resize(kMaxSearchText);
  find.SearchText = text;
  viewer.state.EnterRepeats = viewer.PromptKey != plain::kEsc;
  if (viewer.PromptKey == plain::kEsc) return false;
  find.SearchUpper = UpperCase(find.SearchText);

  ChoiceQuestion question;
  question.text = find.GlobalSearch ? " <G>lobal or <L>ocal search? G " : " <G>lobal or <L>ocal search? L ";
  question.answers = "GL";
  question.attr = viewer.scheme.PromptAttr;
  question.extended = ExtendedKeys::kIgnored;
  question.after = AfterChoice::kNormalAttr;
  const std::uint8_t answer = ChoicePrompt(viewer, question);
  if (answer == plain::kEsc)
    viewer.PromptKey = plain::kEsc;
  else
    find.GlobalSearch = answer == 'G';

  // The range is set also when the question was cancelled, so a repeat then uses it.
  if (find.GlobalSearch) {
    viewer.range.RangeFirst = 1;
    viewer.range.RangeLast = viewer.state.TotalLines;
  } else {
    viewer.range.RangeFirst = CurrentSectionStart(viewer);
    viewer.range.RangeLast = CurrentSectionEnd(viewer);
  }
  return viewer.PromptKey != plain::kEsc;
}

// Marks the cells of row where the renderer drew the plain-text characters
// first..first + count - 1 of line; columns the offset or the row's edge hide stay as
// they are.
void Highlight(Viewer& viewer, int line, int row, int first, int count) {
  const RowTextPositions where = TextPositionsOfRow(viewer, line);
  for (int column = 1; column <= TextMemory::kColumns; ++column) {
    const int p = where[static_cast<std::size_t>(column)];
    if (p < first || p >= first + count) continue;
    ShortString cell;
    cell.push_back(viewer.windows.ReadChar(column, row));
    viewer.screen.WriteAt(column, row, viewer.scheme.FoundAttr, cell);
  }
}

// UpperCase in place, for the buffer a scan reuses.
void FoldInPlace(ShortString& text) {
  for (std::size_t i = 0; i < text.size(); ++i) text.at(i) = static_cast<char>(UpperCase(text[i]));
}

// Where searchUpper first occurs in an upper-cased line.
std::optional<int> FindInFolded(std::string_view upper, std::string_view searchUpper) {
  if (searchUpper.empty()) return std::nullopt;
  const std::size_t at = upper.find(searchUpper);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at);
}

void ShowUnsuccessful(Viewer& viewer, bool global, bool repeat) {
  const char* message =
      repeat ? (global ? "- Repeat (global) search unsuccessful -" : "- Repeat (local) search unsuccessful -")
             : (global ? "- Global search unsuccessful -" : "- Local search unsuccessful -");
  ClearStatusRow(viewer);
  viewer.screen.CentreColours(1, TextMemory::kColumns, viewer.state.ScreenRows, kMessageForeground, kMessageBackground,
                              message);
  viewer.console.Delay(kMessageMs);
}

}  // namespace

std::optional<int> FindInLine(const ShortString& line, const ShortString& searchUpper) {
  return FindInFolded(UpperCase(line).view(), searchUpper.view());
}

int SearchProgress(int line, int first, int last) {
  if (line <= first || last < first) return 0;
  const double share = static_cast<double>(line - first) / static_cast<double>(last - first + 1);
  return static_cast<int>(RoundedPercent(share));
}

std::uint16_t TopLineShowing(int line) {
  return static_cast<std::uint16_t>(line >= kFoundRow - 1 ? line - (kFoundRow - 2) : 1);
}

void Find(Viewer& viewer, FindState& find, FindMode mode) {
  ViewState& state = viewer.state;
  const bool repeat = mode == FindMode::kRepeat;
  if (repeat && find.SearchText.empty()) return;
  const int statusRow = state.ScreenRows;

  viewer.PromptKey = 0;
  if (!repeat && !AskTextAndRange(viewer, find)) {
    DrawBars(viewer);
    return;
  }

  viewer.screen.WriteAt(1, statusRow, viewer.scheme.PromptAttr, " Searching (    ) ");
  if (repeat)
    find.SearchLine = find.ResumeLine != 0 ? find.ResumeLine : 1;
  else
    find.SearchLine = find.GlobalSearch ? 1 : viewer.range.RangeFirst;

  const int first = viewer.range.RangeFirst;
  const int last = viewer.range.RangeLast;
  bool firstExamined = true;
  std::optional<int> match;
  ShortString text;
  while (!match && find.SearchLine <= last) {
    // A repeat's first line was examined by no one yet, but its number says nothing
    // about progress: skip the check there.
    if (!(repeat && firstExamined) && find.SearchLine % kCheckEvery == 0) {
      if (viewer.console.KeyPressed()) {
        const std::uint8_t key = viewer.keyboard.GetKey();
        if (key == plain::kEsc && !viewer.keyboard.ExtendedKey()) {
          DrawBars(viewer);
          DrawPage(viewer);
          return;
        }
      }
      ShortString progress = NumberText(static_cast<unsigned>(SearchProgress(find.SearchLine, first, last)), 3);
      progress.push_back('%');
      viewer.screen.WriteAt(kProgressColumn, statusRow, viewer.scheme.PromptAttr, progress);
    }
    firstExamined = false;
    // Decoded into the one buffer and folded there: a line costs little more than
    // reading its bytes.
    image::LineTextInto(viewer.manuscript, find.SearchLine, state.TotalLines, image::Styles::kDrop, text);
    FoldInPlace(text);
    match = FindInFolded(text.view(), find.SearchUpper.view());
    ++find.SearchLine;
  }

  if (match) {
    const int line = find.SearchLine - 1;
    find.ResumeLine = static_cast<std::uint16_t>(line + 1);
    state.TopLine = TopLineShowing(line);
    DrawPage(viewer);
    Highlight(viewer, line, line - state.TopLine + 2, *match, static_cast<int>(find.SearchText.size()));
  } else {
    ShowUnsuccessful(viewer, find.GlobalSearch, repeat);
  }
  DrawBars(viewer);
}

std::shared_ptr<FindState> InstallFind(Viewer& viewer) {
  auto find = std::make_shared<FindState>();
  viewer.hooks.start.push_back([find](Viewer&) { *find = FindState{}; });
  viewer.hooks.Find = [find](Viewer& v, FindMode mode) { Find(v, *find, mode); };
  return find;
}

}  // namespace lectern
