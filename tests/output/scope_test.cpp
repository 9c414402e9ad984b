// The scope question and the line source shared by printing and sending to a file.
#include "output/output_scope.h"

#include <gtest/gtest.h>

#include "support/viewer_rig.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using namespace std::string_literals;
using testing::Document;
using testing::NumberedLines;
using testing::ViewerRig;

image::ImageSpec Sectioned(int lines) {
  image::ImageSpec spec = Document(NumberedLines(lines));
  spec.sectionStarts = {10, 50, 120};
  spec.sectionTitles = {"One", "Two", "Three"};
  return spec;
}

struct ScopeCase {
  const char* what;
  bool sections;
  int top;
  bool block;  // lines 60..70 marked
  std::vector<PcKey> keys;
  std::uint8_t promptKey;
  int first, last;  // 0: the range stays as it was (7..8)
  bool marked;
};

TEST(OutputScope, TheAnswerChoosesTheRange) {
  const ScopeCase cases[] = {
      {"W", true, 60, false, {Plain('w')}, 0, 1, 200, false},
      {"S: the section holding the top line", true, 60, false, {Plain('S')}, 0, 50, 119, false},
      {"Enter without a block is S", true, 60, false, {Plain(plain::kEnter)}, 0, 50, 119, false},
      {"Enter with a block is M", true, 60, true, {Plain(plain::kEnter)}, 0, 60, 70, true},
      {"M with a block", true, 1, true, {Plain('m')}, 0, 60, 70, true},
      {"S before the first section is the first section", true, 3, false, {Plain('s')}, 0, 10, 49, false},
      {"S without sections is W", false, 60, false, {Plain('s')}, 0, 1, 200, false},
      {"Enter without sections is W", false, 60, false, {Plain(plain::kEnter)}, 0, 1, 200, false},
      {"C: the lines on the screen", true, 60, false, {Plain('c')}, 0, 60, 82, false},
      {"C on the last page stops at the last line", true, 190, false, {Plain('C')}, 0, 190, 200, false},
      {"extended keys and other letters are ignored",
       true,
       60,
       false,
       {Extended(scan::kDown), Extended(scan::kAltW), Plain('x'), Plain('q'), Plain('w')},
       0,
       1,
       200,
       false},
      {"Esc keeps the range", true, 60, true, {Plain(plain::kEsc)}, plain::kEsc, 0, 0, false},
      {"M without a block is cancelled", true, 60, false, {Plain('m'), Plain(' ')}, plain::kEsc, 0, 0, false},
  };
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRig rig(c.sections ? Sectioned(200) : Document(NumberedLines(200)));
    if (c.sections)
      rig.StartPastMenu();  // a manuscript with sections opens on its menu
    else
      rig.Start();
    rig.state().TopLine = static_cast<std::uint16_t>(c.top);
    if (c.block) {
      rig.state().BlockShown = true;
      rig.state().BlockFirst = 60;
      rig.state().BlockLast = 70;
    }
    rig.viewer.range = {7, 8};
    OutputState output;
    output.MarkedScope = true;
    for (const PcKey key : c.keys) rig.terminal.PushKey(key);
    ChooseOutputScope(rig.viewer, output);
    EXPECT_EQ(rig.viewer.PromptKey, c.promptKey);
    EXPECT_EQ(rig.viewer.range.RangeFirst, c.first == 0 ? 7 : c.first);
    EXPECT_EQ(rig.viewer.range.RangeLast, c.last == 0 ? 8 : c.last);
    if (c.promptKey == 0) {
      EXPECT_EQ(output.MarkedScope, c.marked);
    }
  }
}

TEST(OutputScope, TheQuestionOffersMWithABlockAndSWithout) {
  for (const bool block : {false, true}) {
    ViewerRig rig(Sectioned(200));
    rig.StartPastMenu();
    rig.state().BlockShown = block;
    OutputState output;
    try {
      ChooseOutputScope(rig.viewer, output);  // no keys: stops at the question
    } catch (const KeysExhausted&) {
    }
    EXPECT_EQ(rig.Text(25), std::string(" <W>hole manuscript, <S>ection, s<C>reen, or <M>arked text? (or Esc) ") +
                                (block ? "M" : "S"));
    EXPECT_EQ(rig.viewer.windows.CursorColumn(), 70);  // on the default letter
  }
}

TEST(OutputScope, MarkedTextWithoutABlockSaysHowToMarkOne) {
  ViewerRig rig(Sectioned(200));
  rig.StartPastMenu();
  rig.terminal.PushKey(Plain('M'));
  OutputState output;
  try {
    ChooseOutputScope(rig.viewer, output);
  } catch (const KeysExhausted&) {
  }
  // The message is written over the status line, which keeps the rest of its row.
  EXPECT_EQ(rig.Text(25).substr(0, 72), "  No text has been marked.  Press \"B\" to mark a block.  Press any key.  ");
}

TEST(OutputScope, EvenEscFreezesAGrowingBlock) {
  ViewerRig rig(Document(NumberedLines(200)));
  rig.Start();
  rig.Press({Plain('b'), Extended(scan::kPgDn), Plain('p'), Plain('e'), Plain(plain::kEsc), Extended(scan::kPgDn)});
  // The print was cancelled at the scope question; the page moved on, the block stayed.
  EXPECT_TRUE(rig.state().BlockShown);
  EXPECT_FALSE(rig.state().BlockGrowing);
  EXPECT_EQ(rig.state().BlockFirst, 23);
  EXPECT_EQ(rig.state().BlockLast, 45);
}

// A character-run line that starts with the indent's blanks holds its indent already (the
// binder puts it there, since the screen draws run lines from column 1): it gets it once.
TEST(OutputLineSource, ScreenOnlyLinesAreLeftOutAndEveryLineIndentedOnce) {
  image::ImageSpec spec = Document({"-C-screen only", "", "plain \006bold\x05", "\0-\001C\x01-\x01"s, "\x01-C-raw",
                                    "x-C-", "\ttab", "\0 \x03x\x01"s, "\0 \x02x\x01"s, "\x1b\x07 \x03"s});
  spec.indent = 3;
  spec.phraseCoding = true;  // a leading 1 marks a raw line only in a phrase-coded image
  ViewerRig rig(spec);
  rig.Start();
  struct Case {
    int line;
    bool omit;
    std::string text;
    std::size_t textStart;  // where the line's own text begins
  } cases[] = {
      {1, true, "", 0},
      {2, false, "   ", 3},
      {3, false, "   plain \006bold\x05", 3},
      {4, false, "   -C-", 3},  // a character-run line is never left out
      {5, true, "", 0},         // a raw line is tested like a plain one
      {6, false, "   x-C-", 3},
      {7, false, "           tab", 3},
      {8, false, "   x", 0},     // a character run with the indent in front
      {9, false, "     x", 3},   // one with fewer blanks than the indent
      {10, false, "      ", 3},  // an attribute run (drawn art) starting with blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const OutputLine out = FetchOutputLine(rig.viewer, static_cast<std::uint16_t>(c.line));
    EXPECT_EQ(out.omit, c.omit);
    if (!c.omit) {
      EXPECT_EQ(out.text.str(), c.text);
      EXPECT_EQ(out.textStart, c.textStart);
    }
  }
}

}  // namespace
}  // namespace lectern
