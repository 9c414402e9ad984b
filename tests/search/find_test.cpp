// Find and repeat, driven through the main loop's keys on a whole viewer; the highlight
// is read back from the screen's attributes.
#include "search/find.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/viewer_rig.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using testing::Document;
using testing::NumberedLines;
using testing::RigOptions;
using testing::ViewerRig;

// Checks what a search does to the page, the status row and the position a repeat resumes from. A
// test builds a manuscript whose matching lines are known, starts a rig on it, queues the keys of
// a find and then calls Press, which runs them. The scan reads the same key queue as the main
// loop, so a key placed behind the find's own keys can be consumed while the search is still
// going. A StatusWatch sees just the presentations made while it exists, so it has to be created
// before the Press it is meant to observe.
const PcKey kEnterKey = Plain(plain::kEnter), kEscKey = Plain(plain::kEsc);

// Takes numbers so that a stored line can hold a zero byte, which would end an ordinary string
// literal; push_back keeps it as one more character.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The parentheses matter: with braces the count and the character would be taken as a list of two
// characters.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// An 80-column row of '.' with 'F' in columns from..to (none when from is 0).
std::string Found(int from = 0, int to = 0) {
  // Columns count from 1 and string positions from 0, so Found(4, 6) sets positions 3 to 5. The
  // caller keeps to at or below 80, since the loop does not check it.
  std::string s(80, '.');
  for (int c = from; from > 0 && c <= to; ++c) s[static_cast<std::size_t>(c - 1)] = 'F';
  return s;
}

// The row's cells in FoundAttr as 'F', every other cell as '.'.
std::string FoundCells(ViewerRig& rig, int row) {
  std::string s;
  // The whole attribute byte is compared, so a cell that differs from FoundAttr in just its
  // background counts as not found.
  for (int c = 1; c <= 80; ++c) s.push_back(rig.memory().Attr(c, row) == rig.viewer.scheme.FoundAttr ? 'F' : '.');
  return s;
}

// F, the text, Enter at the text prompt, then the answer to the global/local question.
void QueueFind(ViewerRig& rig, std::string_view text, PcKey choice = kEnterKey) {
  // This puts keys in the queue and runs nothing; the search happens at the next Press. With Enter
  // as the last answer a fresh rig searches globally, while 'l' or 'L' makes the find local.
  rig.terminal.PushKey(Plain('F'));
  rig.terminal.PushText(text);
  rig.terminal.PushKey(kEnterKey);
  rig.terminal.PushKey(choice);
}

// n numbered lines, with the given lines replaced.
image::ImageSpec Lines(int n, std::initializer_list<std::pair<int, std::string>> replaced) {
  std::vector<std::string> lines = NumberedLines(n);
  // Line numbers count from 1 and must lie within 1 to n, because the index is not checked.
  for (const auto& [line, text] : replaced) lines[static_cast<std::size_t>(line - 1)] = text;
  return Document(lines);
}

// The status row at every presentation of the screen, which is what the reader sees
// while the find runs.
class StatusWatch {
 public:
  // The callback keeps the address of this object, so the watch must stay where it was built until
  // its destructor takes the callback out again.
  explicit StatusWatch(ViewerRig& rig) : rig_(rig) {
    rig.terminal.OnPresent([this, &rig](const TextMemory& memory) {
      const int row = rig.state().ScreenRows;
      rows.push_back(ScreenRowText(memory, row));
      // Attribute 0x0E is yellow on black; AttrRowText turns it into 'y' so that colours can be
      // compared as a string, position for position with the text in rows.
      attrs.push_back(AttrRowText(memory, row, {{0x0E, 'y'}}));
    });
  }
  // The progress figures shown, in order ("    " before the first one is written).
  std::vector<std::string> Progress() const {
    // The prefix " Searching (" is 12 characters long, so the figure is the four characters from
    // position 12, such as " 13%". One entry is added for each presentation of such a row, so the
    // list also tells how often the scan presented the screen.
    std::vector<std::string> figures;
    for (const std::string& row : rows)
      if (row.starts_with(" Searching (")) figures.push_back(row.substr(12, 4));
    return figures;
  }
  // Whether message was shown centred in yellow on black.
  bool ShowedMessage(std::string_view message) const {
    // A message of 30 characters starts at position (80 - 30) / 2 = 25; with an odd length such as
    // 39 the division rounds down to 20. A message longer than 80 would make the unsigned
    // subtraction wrap.
    const std::size_t column = (80 - message.size()) / 2;
    // Text and colour must match in the same presentation, so the right words in another colour do
    // not count.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].substr(column, message.size()) == message &&
          attrs[i].substr(column, message.size()) == Repeat('y', static_cast<int>(message.size())))
        return true;
    return false;
  }

  // Without this the terminal would go on calling into a destroyed object. It uses the rig, so the
  // watch must be declared after the rig and thus be destroyed before it.
  ~StatusWatch() { rig_.terminal.OnPresent(nullptr); }
  // A copy would not be the object the callback writes to, and its destructor would end the
  // recording of the first one.
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;

  // The callback appends to both vectors together, so rows[i] and attrs[i] describe the same
  // presentation.
  std::vector<std::string> rows;
  std::vector<std::string> attrs;

 private:
  ViewerRig& rig_;
};

TEST(Find, InstalledAsTheFindHook) {
  ViewerRig rig(Lines(30, {{20, "a needle here"}}));
  EXPECT_TRUE(rig.viewer.hooks.Find);
  rig.Start();
  QueueFind(rig, "needle");
  rig.Press({});
  EXPECT_EQ(rig.state().TopLine, 10);
  EXPECT_EQ(rig.commands.find->SearchText, "needle");
}

TEST(Find, CaseFoldingIsAsciiOnly) {
  const struct {
    const char* line;
    const char* search;
    int at;  // -1: no match
  } cases[] = {
      {"ABC", "abc", 0},          {"xAbc", "abc", 1},   {"a aBc", "ABC", 2},       {"ab", "abc", -1},
      {"anything", "", -1},       {"", "", -1},         {"\x82t\x82", "\x82T", 0},  // accented letters match exactly
      {"\x90t\x82", "\x82T", -1}, {"\x84", "\x8e", -1}, {"x[1]", "[1]", 1},
  };
  for (const auto& c : cases) {
    // FindInLine is given a search text already in capitals, so the caller folds that side. The
    // result is an offset from 0: "a aBc" gives 2.
    const std::optional<int> at = FindInLine(c.line, UpperCase(ShortString(c.search)));
    EXPECT_EQ(at.value_or(-1), c.at) << c.line << " / " << c.search;
  }
}

TEST(Find, ProgressFigures) {
  const struct {
    int line, first, last, percent;
  } cases[] = {
      {80, 80, 500, 0},       {480, 1, 500, 96}, {160, 1, 200, 80}, {80, 1, 200, 40},  // 39.5 rounds up
      {16800, 1, 16800, 100}, {40, 80, 500, 0},  // before the range (a repeat resuming there)
  };
  // The share is the number of lines before this one in the range over the range's length, rounded
  // to the nearest percent: 480 in 1..500 gives 479 / 500 = 95.8, so 96. A line before the range
  // gives 0, not a negative figure.
  for (const auto& c : cases)
    EXPECT_EQ(SearchProgress(c.line, c.first, c.last), c.percent) << c.line << " in " << c.first << ".." << c.last;
}

// A match is placed in row 12 when the line allows it, else as far down as it is.
TEST(Find, PlacesTheMatchInRow12OrNearTheTop) {
  const struct {
    int line, rows, top, row;
  } cases[] = {{5, 25, 1, 6},   {5, 50, 1, 6},   {500, 25, 490, 12}, {500, 50, 490, 12},
               {11, 25, 1, 12}, {12, 25, 2, 12}, {600, 25, 590, 12}};
  // The top line is the match's line less 10, but at least 1: 12 gives 2, while 5 gives 1 and
  // leaves the match in row 6. The height of the screen makes no difference, and near the end the
  // page may run past the last line.
  for (const auto& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " on " + std::to_string(c.rows) + " rows");
    ViewerRig rig(Lines(600, {{c.line, "Line " + std::to_string(c.line) + " needle"}}), RigOptions{.rows = c.rows});
    rig.Start();
    QueueFind(rig, "NEEDLE");
    rig.Press({});
    EXPECT_EQ(rig.state().TopLine, c.top);
    const int column = static_cast<int>(std::to_string(c.line).size()) + 7;
    EXPECT_EQ(FoundCells(rig, c.row), Found(column, column + 5));
    for (int row = 1; row <= c.rows; ++row) {
      if (row != c.row) {
        EXPECT_EQ(FoundCells(rig, row), Found()) << "row " << row;
      }
    }
    // The resume position is the line after the match even when there is none, as with 601 after a
    // match in the last of 600 lines.
    EXPECT_EQ(rig.commands.find->ResumeLine, c.line + 1);
  }
}

// The highlight covers the cells where the row shows the match, whatever the row hides,
// shifts or draws in the match's place; never a cell of another row.
struct HighlightCase {
  // Also used as the test's name in the suite, so it must be unique and made of letters and
  // digits.
  const char* name;
  std::string stored;  // line 1
  std::string search;
  std::string found;  // row 2's cells in FoundAttr
  int indent = 0;
  // Columns the page is shifted to the left; it is narrowed to a byte when stored in the state, so
  // it must stay below 256.
  int offset = 0;
};

// GoogleTest finds this through the namespace of the type, so it must stay beside HighlightCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

class HighlightTest : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(HighlightTest, CoversWhatTheRowShows) {
  const HighlightCase& c = GetParam();
  ViewerRig rig(testing::RowDocument(c.stored, c.indent));
  rig.Start();
  // Set before the find, so the page with the match is drawn already shifted.
  rig.state().HorizontalOffset = static_cast<std::uint8_t>(c.offset);
  QueueFind(rig, c.search);
  rig.Press({});
  // Several cases expect no highlighted cell, which a failed search would give as well; this
  // proves that the text was found before the colours are judged.
  ASSERT_EQ(rig.commands.find->ResumeLine, 2) << "line 1 matches";
  EXPECT_EQ(FoundCells(rig, 2), c.found);
  for (int row = 1; row <= 25; ++row) {
    if (row != 2) {
      EXPECT_EQ(FoundCells(rig, row), Found()) << "row " << row;
    }
  }
  // The highlight changes colours only.
  const std::string shown = rig.Row(2);
  DrawRow(rig.viewer, 1, 2);
  EXPECT_EQ(rig.Row(2), shown);
}

// Expected columns follow from the displayed row. A tab takes eight cells wherever it stands, so
// in "a\tb" the b is in column 10 and "  b" covers 8 to 10. A shift is subtracted: "aab" ends a
// run of ten and starts one of three, columns 9 to 11, and an offset of 5 makes that 4 to 6.
// Column 1 of a shifted row and column 80 of a row cut at the right are not coloured, which is why
// "xabc" shifted by 2 keeps just column 2.
INSTANTIATE_TEST_SUITE_P(
    Find, HighlightTest,
    ::testing::Values(
        HighlightCase{"PlainLine", "xx aBc yy", "abc", Found(4, 6)},
        HighlightCase{"Indent", "abc", "abc", Found(5, 7), 4},
        HighlightCase{"ScreenOnlyMarker", "-C-abc", "abc", Found(1, 3)},
        HighlightCase{"ScreenOnlyMarkerWithIndent", "-C-abc", "abc", Found(4, 6), 3},
        HighlightCase{"MatchOverTheHiddenMarker", "-C-abc", "C-a", Found(1, 1)},
        HighlightCase{"LaunchMarker", "[Xprog -P:cmd]Run abc", "abc", Found(5, 7)},
        HighlightCase{"MatchInsideTheLaunchMarkerShowsNothing", "[Xprog]Run", "prog", Found()},
        HighlightCase{"RunLineIgnoresTheIndent", Bytes({0, '-', 10, 'a', 3}), "aaa", Found(11, 13), 4},
        HighlightCase{"RunLineThatLooksLikeAMarker",
                      Bytes({27, 0x1E, '-', 1, 0x1E, 'C', 1, 0x1E, '-', 1, 0x1E, 'x', 2}), "-c-xx", Found(1, 5), 2},
        HighlightCase{"PhraseCodedLine", Bytes({127}) + "abc", "zab", Found(4, 6)},
        HighlightCase{"RawLine", Bytes({1, 127, 128}) + "abc", "abc", Found(3, 5)},
        HighlightCase{"TabBeforeTheMatch", "\tabc", "abc", Found(9, 11)},
        HighlightCase{"TabAndStylesBeforeTheMatch", "a\x06\tb\005c", "bc", Found(10, 11)},
        HighlightCase{"MatchStartsInATab", "a\tb", "  b", Found(8, 10)},
        HighlightCase{"PageBreakBeforeTheMatch", "ab\034cd", "cd", Found(3, 4)},
        HighlightCase{"LastColumn", Repeat('x', 79) + "a", "a", Found(80, 80)},
        HighlightCase{"CutByTheRightEdge", Repeat('x', 78) + "abcd", "abcd", Found(79, 79)},
        HighlightCase{"WhollyRightOfTheRow", Repeat('x', 100) + "abc", "abc", Found()},
        HighlightCase{"ShiftedPage", "xxxxabc", "abc", Found(3, 5), 0, 2},
        HighlightCase{"ShiftedUnderTheLeftMark", "xabc", "abc", Found(2, 2), 0, 2},
        HighlightCase{"ShiftedWhollyOffTheLeft", "abc" + Repeat('y', 100), "abc", Found(), 0, 50},
        HighlightCase{"ShiftedToTheEndOfALongLine", Repeat('x', 100) + "abc", "abc", Found(11, 13), 0, 90},
        HighlightCase{"ShiftedWithIndent", "abc", "abc", Found(3, 5), 4, 2},
        HighlightCase{"ShiftedPhraseAcrossTheLeftEdge", Bytes({127}) + "abc", "yza", Found(2, 3), 0, 2},
        HighlightCase{"ShiftedRunAcrossTheLeftEdge", Bytes({27, 0x1E, 'A', 10, 0x0E, 'B', 3}), "aab", Found(4, 6), 0,
                      5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Find, EnterRepeatsRightAfterAFindOnly) {
  ViewerRig rig(Lines(100, {{30, "abc"}, {40, "abc"}, {50, "abc"}}));
  rig.Start();
  QueueFind(rig, "abc");
  rig.Press({});
  EXPECT_EQ(rig.state().TopLine, 20);
  EXPECT_TRUE(rig.state().EnterRepeats);
  rig.Press({kEnterKey});
  EXPECT_EQ(rig.state().TopLine, 30);
  EXPECT_TRUE(rig.state().EnterRepeats);
  rig.Press({Extended(scan::kDown), kEnterKey});
  EXPECT_EQ(rig.state().TopLine, 31) << "Enter after another key does not repeat";
  EXPECT_FALSE(rig.state().EnterRepeats);
  rig.Press({Plain('r')});
  EXPECT_EQ(rig.state().TopLine, 40);
}

TEST(Find, RepeatSkipsTheRestOfTheMatchedLineAndNeverWraps) {
  ViewerRig rig(Lines(100, {{30, "abc abc"}, {50, "ABC"}}));
  rig.Start();
  StatusWatch watch(rig);
  QueueFind(rig, "abc");
  rig.Press({});
  EXPECT_EQ(rig.state().TopLine, 20);
  rig.Press({Plain('r')});
  EXPECT_EQ(rig.state().TopLine, 40);
  EXPECT_FALSE(watch.ShowedMessage("- Repeat (global) search unsuccessful -"));
  // Run twice, since a failed repeat must leave the page and the resume position as they were and
  // so fail the same way again. The message is held for 1500 ms of the rig's clock each time.
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t before = rig.clock.NowMs();
    rig.Press({Plain(plain::kCtrlL)});  // Ctrl-L
    EXPECT_EQ(rig.state().TopLine, 40);
    EXPECT_EQ(rig.commands.find->ResumeLine, 51);
    EXPECT_EQ(rig.clock.NowMs() - before, 1500u);
  }
  EXPECT_TRUE(watch.ShowedMessage("- Repeat (global) search unsuccessful -"));
  EXPECT_NE(rig.Row(25).find("<Q>uit"), std::string::npos) << "the bars come back";
}

TEST(Find, EmptyTextsAndEmptyRepeats) {
  ViewerRig rig(Lines(100, {}));
  rig.Start();
  StatusWatch watch(rig);
  rig.Press({Plain('r'), Plain(plain::kCtrlL)});
  EXPECT_TRUE(watch.Progress().empty());
  EXPECT_FALSE(watch.ShowedMessage("- Repeat (global) search unsuccessful -"));
  // An empty text is still searched for, but it matches no line, so this find ends with the
  // message and leaves nothing to resume from.
  QueueFind(rig, "");
  rig.Press({});
  EXPECT_TRUE(watch.ShowedMessage("- Global search unsuccessful -"));
  EXPECT_EQ(rig.state().TopLine, 1);
  EXPECT_EQ(rig.commands.find->ResumeLine, 0);
}

TEST(Find, LocalFindBeforeTheFirstSectionSearchesTheFirstSection) {
  for (int at : {3, 15, 25}) {
    SCOPED_TRACE("text in line " + std::to_string(at));
    image::ImageSpec spec = Lines(100, {{at, "abc"}});
    spec.sectionStarts = {10, 20, 30};
    ViewerRig rig(spec);
    rig.Start();
    StatusWatch watch(rig);
    QueueFind(rig, "abc", Plain('l'));
    rig.Press({});
    EXPECT_EQ(rig.viewer.range.RangeFirst, 10);
    EXPECT_EQ(rig.viewer.range.RangeLast, 19);
    EXPECT_FALSE(rig.commands.find->GlobalSearch);
    EXPECT_EQ(rig.state().TopLine, at == 15 ? 5 : 1);
    EXPECT_EQ(watch.ShowedMessage("- Local search unsuccessful -"), at != 15);
  }
}

TEST(Find, EscAtTheTextPromptCancels) {
  ViewerRig rig(Lines(100, {{50, "abc"}}));
  rig.Start();
  const std::string status = rig.Row(25);
  rig.terminal.PushKey(Plain('F'));
  rig.terminal.PushText("abc");
  rig.Press({kEscKey});
  EXPECT_EQ(rig.commands.find->SearchText, "");
  EXPECT_FALSE(rig.state().EnterRepeats);
  EXPECT_EQ(rig.state().TopLine, 1);
  EXPECT_EQ(rig.viewer.PromptKey, plain::kEsc);
  EXPECT_EQ(rig.Row(25), status);
}

TEST(Find, EscAtTheRangeQuestionKeepsTheTextAndSetsTheRange) {
  image::ImageSpec spec = Lines(100, {{50, "abc"}, {80, "abc"}});
  spec.sectionStarts = {1, 60};
  ViewerRig rig(spec);
  rig.Start();
  rig.commands.find->GlobalSearch = false;
  rig.state().TopLine = 70;
  QueueFind(rig, "abc", kEscKey);
  rig.Press({});
  EXPECT_EQ(rig.commands.find->SearchText, "abc");
  EXPECT_TRUE(rig.state().EnterRepeats);
  EXPECT_EQ(rig.viewer.range.RangeFirst, 60);
  EXPECT_EQ(rig.viewer.range.RangeLast, 100);
  EXPECT_EQ(rig.state().TopLine, 70);
  // The repeat starts at line 1 (nothing matched yet) and finds line 50.
  rig.Press({Plain('r')});
  EXPECT_EQ(rig.state().TopLine, 40);
}

TEST(Find, EscDuringTheScanStopsIt) {
  ViewerRig rig(Lines(600, {{500, "abc"}}));
  rig.Start();
  QueueFind(rig, "abc");
  rig.Press({kEscKey});
  EXPECT_EQ(rig.state().TopLine, 1);
  EXPECT_EQ(rig.commands.find->ResumeLine, 0);
  EXPECT_EQ(rig.Text(2), "Line 1");
  EXPECT_NE(rig.Row(25).find("<Q>uit"), std::string::npos);
  // Any other key read by the scan is dropped, and the scan goes on.
  QueueFind(rig, "abc");
  // Had the space been left for the main loop, it would have acted on the page after the match was
  // shown.
  rig.Press({Plain(' ')});
  EXPECT_EQ(rig.state().TopLine, 490) << "the space did not reach the main loop";
  // An extended Esc scan code is not Esc.
  rig.state().TopLine = 1;
  // A new find starts at the beginning of its range, not at the resume position, which is already
  // 501 here.
  QueueFind(rig, "abc");
  rig.Press({Extended(plain::kEsc)});
  EXPECT_EQ(rig.state().TopLine, 490);
}

TEST(Find, ProgressOnEveryEightiethLine) {
  const struct {
    const char* name;
    std::vector<std::uint16_t> sections;
    int top;
    int match;
    std::vector<std::string> shown;
  } cases[] = {
      // 600 lines: 159 / 600 and 399 / 600 round up.
      {"WholeManuscript", {}, 1, 500, {"    ", " 13%", " 27%", " 40%", " 53%", " 67%"}},
      {"RangeStartsOnAMultiple", {1, 160, 300}, 170, 250, {"    ", "  0%"}},
      {"NoMultipleInTheRange", {1, 81, 160}, 100, 150, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::ImageSpec spec = Lines(600, {{c.match, "abc"}});
    spec.sectionStarts = c.sections;
    ViewerRig rig(spec);
    rig.Start();
    rig.state().TopLine = static_cast<std::uint16_t>(c.top);
    StatusWatch watch(rig);
    QueueFind(rig, "abc", c.sections.empty() ? kEnterKey : Plain('L'));
    rig.Press({});
    EXPECT_EQ(rig.commands.find->ResumeLine, c.match + 1);
    EXPECT_EQ(watch.Progress(), c.shown);
  }
}

TEST(Find, RepeatDoesNotCheckItsFirstLine) {
  // A repeat from line 160, a multiple of 80, looks for keys first at 240, so the Esc
  // waiting all the while does not stop it before line 200.
  ViewerRig rig(Lines(600, {{159, "abc"}, {200, "abc"}}));
  rig.Start();
  QueueFind(rig, "abc");
  rig.Press({});
  StatusWatch watch(rig);
  rig.terminal.PushKey(Plain('r'));
  rig.Press({kEscKey});
  EXPECT_EQ(rig.state().TopLine, 190);
  EXPECT_TRUE(watch.Progress().empty());
}

TEST(Find, RepeatAfterAnUnsuccessfulFindResumesAfterTheLastMatchWithinTheNewRange) {
  image::ImageSpec spec = Lines(300, {{30, "abc"}, {50, "zzz"}, {250, "zzz"}});
  spec.sectionStarts = {1, 100, 200};
  ViewerRig rig(spec);
  rig.Start();
  QueueFind(rig, "abc");
  rig.Press({});
  EXPECT_EQ(rig.commands.find->ResumeLine, 31);
  // Moves the page into the section 100 to 199, where "zzz" does not occur, so the local find
  // fails and the resume position stays at 31.
  rig.state().TopLine = 120;
  StatusWatch watch(rig);
  QueueFind(rig, "zzz", Plain('L'));
  rig.Press({});
  EXPECT_TRUE(watch.ShowedMessage("- Local search unsuccessful -"));
  EXPECT_EQ(rig.state().TopLine, 120);
  EXPECT_EQ(rig.commands.find->ResumeLine, 31);
  rig.Press({Plain('r')});
  EXPECT_EQ(rig.state().TopLine, 40) << "resumed at 31";
  rig.Press({Plain('r')});
  EXPECT_EQ(rig.state().TopLine, 40) << "line 250 lies past the range";
  EXPECT_TRUE(watch.ShowedMessage("- Repeat (local) search unsuccessful -"));
}

}  // namespace
}  // namespace lectern
