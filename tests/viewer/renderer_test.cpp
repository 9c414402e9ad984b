// The row renderer: one stored line drawn into one row, compared cell by cell.
#include "viewer/renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "store/line_decoder.h"
#include "support/viewer_rig.h"
#include "viewer/bars.h"

namespace lectern {
namespace {

using testing::Document;
using testing::ViewerRig;

// Scheme 0 on a colour display, and the mark attribute that start-up derives from it.
const std::map<std::uint8_t, char> kLegend = {{0x07, '.'}, {0x0E, 'b'}, {0x0A, 'i'},
                                              {0x0F, 'u'}, {0x70, 'M'}, {0x1E, 'r'}};

// Takes ints so that values above 127 can be listed, and appends them one at a time, so a zero
// byte is kept. Bytes({0, '-', 40}) gives three bytes, where a string built from a literal would
// end at the zero.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Pads an expected row to 80 columns with fill.
std::string Pad(std::string s, char fill) {
  // resize also cuts, so an expected row longer than 80 characters would lose its tail here. An
  // empty string becomes 80 fill characters.
  s.resize(80, fill);
  return s;
}

// Column c holds the digit (c - 1) % 10, so column 80 holds '9', the character that gives way to
// the mark once an 81st follows.
const std::string kDigits80 = [] {
  std::string s;
  for (int i = 0; i < 80; ++i) s.push_back(static_cast<char>('0' + i % 10));
  return s;
}();

// The cases fill this by position, so the order of the members matters. The defaults describe an
// unmarked line with no indent and no shift.
struct RowCase {
  // Becomes part of the gtest test name, so it must be unique and hold no blanks or punctuation.
  const char* name;
  std::string stored;  // line 1 as stored
  std::string text;    // expected glyphs, padded with blanks
  std::string attrs;   // expected attribute letters
  // The letter for the columns after attrs. It differs from '.' where a style, a run or the block
  // mark goes on to column 80.
  char attrFill = '.';
  int indent = 0;
  // Columns shifted off to the left. With offset 1, "abcdef" has b in column 1, where the mark
  // covers it, so c is the first letter seen.
  int offset = 0;
  bool marked = false;
};

// gtest finds this by argument lookup and prints the name in place of the bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowTest, DrawsTheRow) {
  const RowCase& c = GetParam();
  ViewerRig rig(testing::RowDocument(c.stored, c.indent));
  rig.Start();
  rig.state().HorizontalOffset = static_cast<std::uint8_t>(c.offset);
  if (c.marked) {
    rig.state().BlockShown = true;
    rig.state().BlockFirst = rig.state().BlockLast = 1;
  }
  // Taken after the state is set and just before the draw, so a difference later can only come
  // from DrawRow.
  const std::string below = rig.Row(3);
  DrawRow(rig.viewer, 1, 2);
  EXPECT_EQ(rig.Row(2), Pad(c.text, ' '));
  EXPECT_EQ(rig.Attrs(2, kLegend), Pad(c.attrs, c.attrFill));
  EXPECT_EQ(rig.Row(3), below) << "the row below is untouched";
}

// The edge marks: k175 stands in column 80 when plain text goes on to the right, k174 in column 1
// when the offset is not 0. Build strings with std::string(1, k174), because adding a char to a
// literal would move the pointer.
const char k175 = static_cast<char>(175), k174 = static_cast<char>(174);

// Some cases worked out. Indent 100 with offset 30 puts "abc" at column 101 - 30 = 71, after the
// mark and 69 blanks. After 74 characters a tab runs from column 75 to the stop at 81, so Z is cut
// and column 80 turns into the mark. With offset 2, W and X of a phrase are gone, Y lies under the
// mark and Z is in column 2. A line starting with byte 27 holds triples of attribute, character
// and count, one starting with 0 pairs of character and count; a run cut at column 80 gets no
// mark.
INSTANTIATE_TEST_SUITE_P(
    Renderer, RowTest,
    ::testing::Values(
        RowCase{"Exactly80ColumnsShowNoMark", kDigits80, kDigits80, ""},
        RowCase{"The81stColumnBecomesTheMark", kDigits80 + "Z", kDigits80.substr(0, 79) + k175, ""},
        RowCase{"IndentShiftsPlainText", "abc", "    abc", "", '.', 4},
        RowCase{"IndentBeyondTheRowLeavesOnlyTheMark", "abc", Repeat(' ', 79) + k175, "", '.', 100},
        RowCase{"IndentBeyondTheRowShifted", "abc", std::string(1, k174) + Repeat(' ', 69) + "abc", "", '.', 100, 30},
        RowCase{"IndentIsInTheLinesAttribute", "abc", "    abc", "MMMMMMM", 'M', 4, 0, true},
        RowCase{"TabAtColumn73FillsToTheEnd", Repeat('x', 72) + Bytes({6, 9}), Repeat('x', 72),
                Repeat('.', 72) + "bbbbbbbb", 'b'},
        RowCase{"TextAfterATabAtColumn75IsCut", Repeat('x', 74) + Bytes({6, 9}) + "Z", Repeat('x', 74) + "     " + k175,
                Repeat('.', 74) + "bbbbbb", 'b'},
        RowCase{"FormFeedIsASpace", "a\fb", "a b", ""}, RowCase{"PageBreakTakesNoColumn", "ab\034cd", "abcd", ""},
        RowCase{"StyleCodesSelectTheirAttributes", "a\006b\005c\020d\021e\003f\004g", "abcdefg", ".b.i.u."},
        RowCase{"MarkedLineIsAllMarkAttr", "a\006b\020c", "abc", "MMM", 'M', 0, 0, true},
        RowCase{"OffsetOneCoversColumnOneWithTheMark", "abcdef", std::string(1, k174) + "cdef", "", '.', 0, 1},
        RowCase{"LineShorterThanTheOffsetIsBlankWithTheMark", "abc", std::string(1, k174), "", '.', 0, 10},
        RowCase{"HiddenStyleCodeStillApplies", "\006abcd", std::string(1, k174) + "d", "bb", 'b', 0, 2},
        RowCase{"OffsetInsideTheIndent", "abc", std::string(1, k174) + " abc", "", '.', 4, 2},
        RowCase{"PhraseCutAtTheRightEdge", Repeat('x', 78) + Bytes({127}), Repeat('x', 78) + "W" + k175, ""},
        RowCase{"PhraseThatFitsExactly", Repeat('x', 76) + Bytes({127}), Repeat('x', 76) + "WXYZ", ""},
        RowCase{"PhraseAcrossTheLeftEdgeShowsItsTail", Bytes({127}) + "abc", std::string(1, k174) + "Zabc", "", '.', 0,
                2},
        RowCase{"RawLineShowsPhraseCodesAsCharacters", Bytes({1, 127, 128}) + "c", Bytes({127, 128}) + "c", ""},
        RowCase{"ScreenOnlyMarkerHidden", "-C-abc", "abc", ""},
        RowCase{"LaunchMarkerHidden", "[Xprog -P:cmd]Run it", "Run it", ""},
        RowCase{"LaunchMarkerWithoutBracketHidesTheLine", "[Xprog", "", ""},
        RowCase{"RawLineMarkersHidden", "\x01-C-\x7f", Bytes({127}), ""},
        RowCase{"CharacterRunLine", Bytes({0, '-', 40}), Repeat('-', 40), ""},
        RowCase{"RunLineIgnoresIndentAndMarkers", Bytes({27, 0x1E, '-', 1, 0x1E, 'C', 1, 0x1E, '-', 1}), "-C-", "rrr",
                '.', 4},
        RowCase{"LongRunCutAt80WithoutMark", Bytes({27, 0x1E, 'A', 100}), Repeat('A', 80), "", 'r'},
        RowCase{"RunAcrossTheLeftEdgeShowsItsTail", Bytes({27, 0x1E, 'A', 10, 0x0E, 'B', 3}),
                std::string(1, k174) + "AAAABBB", ".rrrrbbb", '.', 0, 5},
        RowCase{"MarkedRunLine", Bytes({27, 0x1E, 'A', 3}), "AAA", "MMM", 'M', 0, 0, true},
        RowCase{"EscapedRunValues", Bytes({27, 0x1E, 0, 0, '1', 5}), Bytes({9, 9, 9, 9, 9}), "rrrrr"}),
    [](const auto& info) { return std::string(info.param.name); });

// Phrase coding must never change what a row shows: the same text stored with and
// without phrases draws the same cells, whatever the offset and wherever the phrase
// meets an edge.
TEST(Renderer, PhraseCodedLinesDrawAsTheirPlainText) {
  const std::string phrase = "WXYZ";
  // The counts gather at the two edges. With 77 before it the phrase takes columns 78 to 81 and
  // loses its end at offset 0; with 81 it starts out of sight, and offset 5 brings it to columns
  // 77 to 80.
  for (int before : {0, 1, 2, 3, 5, 74, 75, 76, 77, 78, 79, 80, 81}) {
    const std::string plain = Repeat('x', before) + phrase + "tail";
    const std::string coded = Repeat('x', before) + Bytes({127}) + "tail";
    image::ImageSpec spec = Document({plain, coded});
    spec.phraseCoding = true;
    // Byte 127 draws phrases[0] and byte 128 phrases[1]. The plain line holds only letters, so
    // phrase coding leaves it as it is.
    spec.phrases[0] = phrase;
    ViewerRig rig(spec);
    rig.Start();
    for (int offset : {0, 1, 2, 3, 4, 5, 6, 8}) {
      rig.state().HorizontalOffset = static_cast<std::uint8_t>(offset);
      DrawPage(rig.viewer);
      EXPECT_EQ(rig.Row(3), rig.Row(2)) << "before " << before << " offset " << offset;
    }
  }
}

// Where the row says a character of the plain text was drawn, that character is there,
// and the characters keep their order; every cell of a simple line is accounted for.
TEST(Renderer, TextPositionsNameTheCharactersDrawn) {
  const std::vector<std::string> lines = {
      "plain text" + Repeat('.', 90),
      "-C-"
      "screen only"
      "\t"
      "after a tab",
      "[Xprog -P:cmd]"
      "\006Run"
      "\005 it",
      Bytes({127}) + "tail" + Bytes({128, 0x1c, 128}) + "\f" + Repeat('y', 80),
      Bytes({1, 127, 128}) + "raw",
      Bytes({27, 0x1E, 'A', 10, 0x0E, 'B', 3, 0x1E, 9, 2}),
      Bytes({0, '-', 40, '=', 50}),
      Repeat('x', 74) + "\t" + "Z",
  };
  image::ImageSpec spec = Document(lines);
  spec.phraseCoding = true;
  spec.phrases[0] = "WXYZ";
  spec.phrases[1] = "ab";
  // The 0x1c between the two 128 codes in the fourth line is this character, which takes no
  // column.
  spec.pageBreakChar = 0x1C;
  for (int indent : {0, 3}) {
    spec.indent = static_cast<std::uint8_t>(indent);
    ViewerRig rig(spec);
    rig.Start();
    for (int offset : {0, 1, 2, 3, 4, 5, 9, 15, 30, 90}) {
      rig.state().HorizontalOffset = static_cast<std::uint8_t>(offset);
      for (int line = 1; line <= static_cast<int>(lines.size()); ++line) {
        // The drawing and the positions must come from the same line and offset. Row 2 is used
        // again for each line.
        DrawRow(rig.viewer, line, 2);
        const RowTextPositions where = TextPositionsOfRow(rig.viewer, line);
        // Positions index the text with its style codes dropped, not the stored bytes.
        const std::string text =
            image::LineText(rig.manuscript, line, rig.state().TotalLines, image::Styles::kDrop).text.str();
        // Starts below 0 so that position 0 counts as an advance.
        int previous = -1;
        for (int column = 1; column <= 80; ++column) {
          const int p = where[static_cast<std::size_t>(column)];
          // A negative entry means that the column shows no character of the text, as in the
          // columns past its end.
          if (p < 0) continue;
          SCOPED_TRACE("line " + std::to_string(line) + " offset " + std::to_string(offset) + " column " +
                       std::to_string(column));
          // ASSERT rather than EXPECT, because p indexes text below.
          ASSERT_LT(p, static_cast<int>(text.size()));
          // Strictly greater, so no character may be named by two columns, while gaps are allowed.
          EXPECT_GT(p, previous);
          previous = p;
          const auto shown = image::Printable(rig.memory().Char(column, 2));
          const auto expected = image::Printable(static_cast<std::uint8_t>(text[static_cast<std::size_t>(p)]));
          EXPECT_EQ(shown, expected);
        }
      }
    }
  }
  // A line without codes: at offset 0 column c shows character c - 1 - indent.
  ViewerRig rig(Document({"abcdef"}));
  rig.Start();
  // The loop above checks only the positions reported and would accept a table of nothing but -1.
  // Here the whole table is fixed: columns 1 to 6 give 0 to 5, the rest -1.
  const RowTextPositions where = TextPositionsOfRow(rig.viewer, 1);
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(where[static_cast<std::size_t>(column)], column <= 6 ? column - 1 : -1) << column;
}

TEST(Renderer, LinesPastTheEndAreBlankUnlessDrawnPastTheEnd) {
  image::ImageSpec spec = Document({"only line"});
  spec.backdropFlag = true;
  spec.backdropLines = {"backdrop"};
  ViewerRig rig(spec);
  rig.Start();
  EXPECT_EQ(rig.Row(3), Pad("", ' '));
  EXPECT_EQ(rig.Attrs(3, kLegend), Pad("", '.'));
  DrawRow(rig.viewer, 2, 3, {.DrawPastEnd = true});
  EXPECT_EQ(rig.Text(3), "backdrop");
}

// A page shows TopLine in row 2 and one line a row down to row ScreenRows - 1; the
// bars keep their rows.
TEST(Renderer, DrawPageFillsTheTextAreaOnly) {
  ViewerRig rig(Document(testing::NumberedLines(30)), {.rows = 43});
  rig.Start();
  rig.state().TopLine = 5;
  DrawPage(rig.viewer);
  EXPECT_EQ(rig.Text(2), "Line 5");
  EXPECT_EQ(rig.Text(27), "Line 30");
  EXPECT_EQ(rig.Text(28), "");
  EXPECT_EQ(rig.Text(42), "");
  EXPECT_EQ(rig.Text(1), "Guide" + Repeat(' ', 59) + " <H>elp, <I>nfo");
  EXPECT_NE(rig.Row(43).find("<Q>uit"), std::string::npos);
}

}  // namespace
}  // namespace lectern
