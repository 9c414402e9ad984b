// The two bars, the position display, and the status-row prompts and messages.
#include "viewer/bars.h"

#include <algorithm>
#include <string_view>

#include "viewer/navigation.h"

namespace lectern {

using namespace std::string_view_literals;

namespace {

constexpr int kColumns = TextMemory::kColumns;
constexpr int kAnswerField = 37;  // width of every typed answer's field
constexpr std::uint8_t kUpArrow = 0x18, kDownArrow = 0x19, kSectionSign = 0x15;

// The status line: " L: " and ten blanks hold the position figures, which ShowPosition
// writes from column 4 (five digits for the line, four for the percentage and "%"); the
// key list follows, with the output keys padded to 19 columns so that the list keeps its
// place whatever the manuscript permits.
constexpr int kFiguresColumn = 4;
constexpr int kFiguresField = 10;
constexpr int kOutputKeysField = 19;
// The title bar: the current section's title is centred in the gap between the short
// title (and two blanks after it) and the key list at the right, which starts at column
// 65, or at 60 when " F1, " is in it. The gap may grow left over the short title's blanks
// but never left of column 13.
constexpr int kTitleGap = 3;
constexpr int kKeyListStart = 65;
constexpr int kKeyListStartWithHelp = 60;
constexpr int kLeftmostTitleGap = 13;

ShortString Blanks(int count) { return FillString(' ', count); }

ShortString KeyList(const Viewer& viewer) {
  if (SectionTitleCount(viewer) == 0) return " <H>elp, <I>nfo ";
  ShortString keys = viewer.state.HelpAvailable ? " F1, " : "";
  keys.Append("<M>enu, <I>nfo "sv);
  return keys;
}

ShortString OutputKeys(const Viewer& viewer) {
  switch (viewer.manuscript.OutputPermission()) {
    case image::OutputPermit::kPrint: return "<P>rint, ";
    case image::OutputPermit::kPrintAndFile: return "<P>rint, <T>o file,";
    default: return "";
  }
}

// The keys of a one-letter question until one answers it.
std::uint8_t ReadAnswer(Viewer& viewer, const ChoiceQuestion& question, std::uint8_t answerForEnter) {
  Keyboard::BottomRowHold inSight(viewer.keyboard);
  for (;;) {
    const std::uint8_t key = UpperCase(viewer.keyboard.GetKey());
    if (viewer.keyboard.ExtendedKey() && question.extended == ExtendedKeys::kIgnored) continue;
    if (key == plain::kEnter) return answerForEnter;
    if (key == plain::kEsc && question.escCancels) return plain::kEsc;
    if (question.answers.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

}  // namespace

void DrawBars(Viewer& viewer) {
  const ViewState& state = viewer.state;
  const ShortString keys = KeyList(viewer);
  ShortString title(viewer.manuscript.ShortTitle());
  title.Append(Blanks(kColumns - static_cast<int>(keys.size()) - static_cast<int>(title.size())));
  title.Append(keys);
  viewer.screen.WriteAt(1, 1, viewer.scheme.BarAttr, title);

  ShortString output = OutputKeys(viewer);
  output.Append(Blanks(kOutputKeysField - static_cast<int>(output.size())));
  ShortString status(" L: ");
  status.Append(Blanks(kFiguresField));
  status.push_back(kUpArrow);
  status.push_back('/');
  status.push_back(kDownArrow);
  status.Append(", PgUp/Dn,Hm,End, <F>ind, <R>epeat, "sv);
  status.Append(output);
  status.Append(" <Q>uit "sv);
  WriteCentred(viewer, 1, kColumns, state.ScreenRows, viewer.scheme.BarAttr, status);

  ShowPosition(viewer);
}

void ShowPosition(Viewer& viewer) {
  const ViewState& state = viewer.state;
  const std::uint16_t bottom = BottomLine(viewer);
  // Quotient first, then the product, rounded half away from zero: the last page
  // shows 100. An image without lines has nothing hidden either.
  long percent = 100;
  if (state.TotalLines > 0)
    percent = RoundedPercent(static_cast<double>(bottom) / static_cast<double>(state.TotalLines));
  ShortString figures = NumberText(bottom, 5);
  figures.Append(NumberText(static_cast<unsigned>(percent), 4));
  figures.push_back('%');
  viewer.screen.WriteAt(kFiguresColumn, state.ScreenRows, viewer.scheme.BarAttr, figures);

  const int n = SectionTitleCount(viewer);
  if (n == 0) return;
  const int left = static_cast<int>(viewer.manuscript.ShortTitle().size()) + kTitleGap;
  const int right = state.HelpAvailable ? kKeyListStartWithHelp : kKeyListStart;
  int k = n;
  for (int i = 1; i <= n - 1; ++i) {
    if (state.TopLine < SectionStart(viewer, i + 1)) {
      k = i;
      break;
    }
  }
  ShowSectionTitle(viewer, k, left, right);
}

void ShowSectionTitle(Viewer& viewer, int k, int left, int right) {
  const std::uint8_t attr = viewer.scheme.BarAttr;
  const int titleLength = static_cast<int>(viewer.manuscript.ShortTitle().size());
  ShortString s(viewer.manuscript.SectionTitle(k));
  TrimRight(s);
  int length = static_cast<int>(s.size());
  while (length + left >= right - 1 && left >= std::max(kLeftmostTitleGap, titleLength + kTitleGap)) --left;
  // A title too long for the gap is cut to it, so that it never covers the short
  // title or the key list.
  const int room = std::max(0, right - left - 2);
  if (length > room) {
    s.resize(static_cast<std::size_t>(room));
    length = room;
  }
  const int middle = left + (right - left) / 2 - length / 2;
  viewer.screen.WriteAt(titleLength + 1, 1, attr, Blanks(middle - titleLength - 1));
  viewer.screen.WriteAt(middle + length, 1, attr, Blanks(right - middle - length));
  ShortString text;
  text.push_back(kSectionSign);
  text.push_back('-');
  text.Append(s);
  WriteCentred(viewer, left, right, 1, attr, text);
}

void ShowMessageWait(Viewer& viewer, const ShortString& text) {
  ShortString message("  ");
  ShortString cut = text;
  if (cut.size() > static_cast<std::size_t>(kColumns)) cut.resize(kColumns);
  message.Append(cut);
  message.Append(".  Press any key.  "sv);
  // What the status row cannot hold would spill past the screen's last cell.
  if (message.size() > static_cast<std::size_t>(kColumns)) message.resize(kColumns);
  viewer.screen.WriteAt(1, viewer.state.ScreenRows, viewer.scheme.PromptAttr, message);
  {
    Keyboard::BottomRowHold inSight(viewer.keyboard);
    (void)viewer.keyboard.GetKey();
  }
  DrawBars(viewer);
}

void AskText(Viewer& viewer, const ShortString& prompt, ShortString& text) {
  viewer.console.SetTextAttr(viewer.scheme.PromptAttr);
  ShortString shown(" ");
  shown.Append(prompt);
  // The console scrolls the whole screen when its last row is written to the end, so
  // the prompt and its field must stop short of column 80.
  const std::size_t room = kColumns - 1 - kAnswerField;
  if (shown.size() > room) shown.resize(room);
  std::uint8_t lastKey = 0;
  {
    Keyboard::BottomRowHold inSight(viewer.keyboard);
    viewer.keyboard.PromptLine(1, viewer.state.ScreenRows, kAnswerField, shown, text, lastKey);
  }
  viewer.PromptKey = lastKey;
  viewer.windows.CursorOff();
  viewer.windows.MoveCursor(1, 1);
  UseNormalAttr(viewer);
  DrawBars(viewer);
}

std::uint8_t ChoicePrompt(Viewer& viewer, const ChoiceQuestion& question) {
  viewer.windows.MoveCursor(1, viewer.state.ScreenRows);
  viewer.console.SetTextAttr(question.attr);
  WriteAtCursor(viewer, question.text);

  int trailing = 0;
  while (trailing < static_cast<int>(question.text.size()) &&
         question.text[question.text.size() - 1 - static_cast<std::size_t>(trailing)] == ' ')
    ++trailing;
  const int defaultAt = static_cast<int>(question.text.size()) - 1 - trailing;
  const std::uint8_t answerForEnter =
      defaultAt >= 0 ? question.text[static_cast<std::size_t>(defaultAt)] : plain::kEnter;
  viewer.windows.MoveCursor(viewer.windows.CursorColumn() - (trailing + 1), viewer.state.ScreenRows);
  viewer.windows.CursorOn();

  const std::uint8_t answer = ReadAnswer(viewer, question, answerForEnter);

  viewer.windows.CursorOff();
  if (question.after == AfterChoice::kNormalAttr) UseNormalAttr(viewer);
  DrawBars(viewer);
  return answer;
}

void ClearStatusRow(Viewer& viewer) {
  viewer.screen.WriteAt(1, viewer.state.ScreenRows, viewer.scheme.NormalAttr, Blanks(kColumns));
}

void UseNormalAttr(Viewer& viewer) { viewer.console.SetTextAttr(viewer.scheme.NormalAttr); }

void WriteAtCursor(Viewer& viewer, const ShortString& text) {
  const int column = viewer.windows.CursorColumn();
  const int row = viewer.windows.CursorRow();
  viewer.screen.WriteAt(column, row, viewer.console.TextAttr(), text);
  viewer.windows.MoveCursor(column + static_cast<int>(text.size()), row);
}

void WriteCentred(Viewer& viewer, int left, int right, int row, std::uint8_t attr, const ShortString& text) {
  const int width = right - left + 1;
  const int length = static_cast<int>(text.size());
  const int column = length >= width ? left : left + (width - length) / 2;
  viewer.screen.WriteAt(column, row, attr, text);
}

void TrimRight(ShortString& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

ShortString NumberText(unsigned value, int width) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  ShortString text = Blanks(width - count);
  while (count > 0) text.push_back(static_cast<std::uint8_t>(digits[--count]));
  return text;
}

long RoundedPercent(double share) {
  // Without the maths library (lround), which the viewer would load for this alone. The
  // whole part and the fraction of a non-negative double are both exact.
  const double x = share * 100.0;
  long whole = static_cast<long>(x);
  if (x - static_cast<double>(whole) >= 0.5) ++whole;
  return whole;
}

}  // namespace lectern
