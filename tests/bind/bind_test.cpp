// Binding sources: what each kind of source line reads back as, the form it is stored in,
// header directives, colour art, page breaks and the errors of bad sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/runs.h"
#include "bind_helpers.h"

namespace lectern::bind {
namespace {

using namespace std::string_literals;
using testing::FirstByte;
using testing::FirstError;
using testing::MustBind;
using testing::ReadBack;

TEST(BindText, LinesReadBackAsTheSourceMeansThem) {
  struct Case {
    const char* source;
    std::string text;  // what the viewer's decoder gives, styles kept
  };
  const std::vector<Case> cases = {
      {"plain text, kept as it is  ", "plain text, kept as it is  "},
      {"", ""},
      {"\tx", "        x"},
      {"ab\tc\td", "ab      c       d"},
      {"-C-\tx", "-C-        x"},  // tab stops count from the first visible column
      {"{b}b\tc{/b}", "\006b       c\x05"},
      {"{b}bold{/b} {i}it{/i} {u}un{/u}", "\006bold\x05 \x10it\x11 \x03un\x04"},
      {"a{ff}b\fc", "a\014b\014c"},
      {"{{b} {{{i} {x} {} ${HOME} {{ name }} {b", "{b} {{i} {x} {} ${HOME} {{ name }} {b"},
      {"@@@section x", "@@section x"},
      {"@@@@x", "@@@x"},
      {"@@ -1,4 +1,5 @@", "@@ -1,4 +1,5 @@"},
      {"{-}@@section", "@@section"},
      {"caf\u00e9 \u250c\u2500\u2510 \u00bd \u00df \u03b2 \u2022", "caf\x82 \xda\xc4\xbf \xab \xe1 \xe1 \x07"},
      {"-C-screen only", "-C-screen only"},
      {"[X -P :prog arg]Run it", "[X -P :prog arg]Run it"},
      {"{-}-C- literal", "-C- literal"},
      {"{-}[X literal {b}x{/b}", "\x05[X literal \x06x\x05"},
      {"\u263a smile", "\x01 smile"},  // stored raw, so the 1 is no marker
      {"\u2190 arrow", "\x05\x1b arrow"},
      {"\u2665 and \u25ba", "  and  "},   // only a run line can show them; the decoder gives blanks
      {"\u00a0nbsp\u2302", " nbsp\x7f"},  // find and file output want a real blank
  };
  std::string source;
  for (const Case& c : cases) source += std::string(c.source) + "\n";
  BindOutput out = MustBind(source);
  ASSERT_FALSE(out.image.empty());
  std::vector<std::string> lines = ReadBack(out.image);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(lines[k], cases[k].text) << cases[k].source;
}

TEST(BindText, EachLineTakesAFormTheViewerShowsAsWritten) {
  std::string rule40(40, '-');
  std::string doubleRule;
  for (int i = 0; i < 40; ++i) doubleRule += "\u2550";
  BindOutput out = MustBind(rule40 + "\n" + doubleRule + "\nna\u00efve caf\u00e9 text\n{-}-C- x\n\u2665 x\n" + rule40 +
                            " and more\n[X :caf\u00e9]\n");
  image::Manuscript m(out.image.data());
  EXPECT_EQ(FirstByte(out.image, 1), image::kCharacterRunLine);  // one character repeated
  EXPECT_EQ(FirstByte(out.image, 2), image::kCharacterRunLine);
  EXPECT_EQ(m.LineStart(2) + 4, m.LineStart(3));                 // 0, 205, 40 and the line end
  EXPECT_GT(FirstByte(out.image, 3), 127);                       // codes from 128 up, carried by phrases
  EXPECT_EQ(FirstByte(out.image, 4), image::kCharacterRunLine);  // kept from reading as a marker
  EXPECT_EQ(FirstByte(out.image, 5), image::kCharacterRunLine);  // a glyph plain text cannot carry
  EXPECT_NE(FirstByte(out.image, 6), image::kCharacterRunLine);
  EXPECT_TRUE(image::LineText(m, 5, 6, image::Styles::kKeep).isRunLine);
  EXPECT_EQ(FirstByte(out.image, 7), image::kRawLineMarker);  // ... but a marker's must stay literal
  EXPECT_EQ(ReadBack(out.image)[2], "na\x8bve caf\x82 text");
  EXPECT_EQ(ReadBack(out.image)[6], "[X :caf\x82]");

  // A run is cut at column 80 without the row-full mark that plain text shows there, so a
  // wider rule stays plain text.
  out = MustBind(std::string(80, '=') + "\n" + std::string(81, '=') + "\n");
  EXPECT_EQ(FirstByte(out.image, 1), image::kCharacterRunLine);
  EXPECT_NE(FirstByte(out.image, 2), image::kCharacterRunLine);
  EXPECT_EQ(ReadBack(out.image)[1], std::string(81, '='));

  // Run lines take no indent: with one, a repeated character stays plain text, and a
  // line that must be a run line gets the indent as a run of its own.
  out = MustBind("@@indent 3\n" + rule40 + "\n\u2665 x\n");
  EXPECT_NE(FirstByte(out.image, 1), image::kCharacterRunLine);
  EXPECT_EQ(ReadBack(out.image)[0], rule40);
  EXPECT_EQ(ReadBack(out.image)[1], "     x");

  // Without phrase coding, codes from 127 up are characters in plain lines.
  out = MustBind("@@phrases off\ncaf\u00e9 \u2302\n\u263a\n");
  m = image::Manuscript(out.image.data());
  EXPECT_EQ(m.PhraseCoding(), 0);
  EXPECT_EQ(FirstByte(out.image, 1), 'c');
  EXPECT_EQ(ReadBack(out.image), (std::vector<std::string>{"caf\x82 \x7f", "\x01"}));
  EXPECT_EQ(FirstByte(out.image, 2), image::kRawLineMarker);  // an ordinary character here

  // A line that opens with code 1 costs no column of its 255: under phrase coding the raw
  // marker stands in front, and nothing goes into the text.
  std::string smiles = "\x01" + std::string(254, 'w');
  for (const char* directive : {"", "@@phrases off\n"}) {
    out = MustBind(directive + testing::Utf8(smiles) + "\n");
    ASSERT_FALSE(out.image.empty()) << directive;
    EXPECT_EQ(ReadBack(out.image)[0], smiles) << directive;
  }
  EXPECT_EQ(FirstByte(MustBind(testing::Utf8(smiles) + "\n").image, 1), image::kRawLineMarker);
}

TEST(BindText, AccentedTextIsPhraseCodedWhenPhrasesCarryItsLetters) {
  // A book in French: nearly every line holds a letter from 128 up. Phrases carry them,
  // so the lines are coded like any other instead of stored raw at full length.
  std::string source;
  for (int k = 0; k < 80; ++k)
    source += "Le caf\u00e9 n\u00b0" + std::to_string(k) + " est \u00e0 c\u00f4t\u00e9 de la biblioth\u00e8que\n";
  BindOutput out = MustBind(source);
  ASSERT_FALSE(out.image.empty());
  const std::vector<std::string> lines = ReadBack(out.image);
  for (int k = 0; k < 80; ++k) {
    EXPECT_EQ(lines[k], "Le caf\x82 n\xf8" + std::to_string(k) + " est \x85 c\x93t\x82 de la biblioth\x8aque") << k;
    EXPECT_NE(FirstByte(out.image, k + 1), image::kRawLineMarker) << k;
  }
  EXPECT_LT(out.storedBytes, source.size() / 3);
}

TEST(BindText, RulesThatCanOnlyBeRunsLeaveThePhrasesToTheText) {
  // A rule of dashes is a run line whatever the phrases are: the phrase table is chosen
  // for the rest of the text, and holds no dashes.
  std::string source;
  for (int k = 0; k < 60; ++k)
    source += "Section " + std::to_string(k) + " of the reader's guide to the viewer\n" + std::string(64, '-') + "\n";
  BindOutput out = MustBind(source);
  image::Manuscript m(out.image.data());
  for (int line = 2; line <= 120; line += 2) EXPECT_EQ(FirstByte(out.image, line), image::kCharacterRunLine) << line;
  for (int code = image::kFirstPhraseCode; code <= image::kLastPhraseCode; ++code)
    EXPECT_EQ(m.Phrase(static_cast<std::uint8_t>(code)).find('-'), std::string_view::npos) << code;
}

TEST(BindText, PageBreaksUseACodeTheTextLeavesFree) {
  struct Case {
    std::string source;
    std::uint8_t pageBreak;
  };
  const Case cases[] = {
      {"no breaks\n", 0},
      {"one\n{page}two\n", 28},
      {"uses \u221f\n{page}two\n", 29},
      {"@@page-break 30\n{page}two\n", 30},
      {"@@page-break 126\nx{page}\n", 126},
  };
  for (const Case& c : cases) {
    BindOutput out = MustBind(c.source);
    image::Manuscript m(out.image.data());
    EXPECT_EQ(m.PageBreakChar(), c.pageBreak) << c.source;
    if (c.pageBreak) {
      bool found = false;
      for (const std::string& line : ReadBack(out.image))
        found = found || line.find(static_cast<char>(c.pageBreak)) != std::string::npos;
      EXPECT_TRUE(found) << c.source;
    }
  }
  EXPECT_NE(FirstError("@@page-break 30\nuses \u25b2 here\n").find("2:0: the text uses code 30"), std::string::npos);
  // Printing and file output see run lines' characters too, codes below 32 as blanks: a
  // code that art or a run line draws as itself clashes, one that they give as a blank does not.
  struct Clash {
    const char* source;
    bool clashes;
  };
  const Clash clashes[] = {
      {"@@page-break 65\n@@art\n\x1b[31mRED A\n@@end\n", true},
      {"@@page-break 65\n\u2665 A\n", true},
      {"@@page-break 30\n@@art\n\u25b2\n@@end\n", false},
      {"@@page-break 30\n\u2665\u25b2\n", false},
  };
  for (const Clash& c : clashes) {
    std::string error = FirstError(c.source);
    if (c.clashes) {
      EXPECT_NE(error.find("the text uses code"), std::string::npos) << c.source << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.source;
    }
  }
  EXPECT_NE(FirstError("@@page-break 0\n{page}\n").find("@@page-break is 0"), std::string::npos);
  EXPECT_NE(FirstError("@@page-break 5\nx\n").find("@@page-break must be"), std::string::npos);
  EXPECT_NE(FirstError("@@page-break 60\nx\n").find("@@page-break must be"), std::string::npos);  // '<'
}

TEST(BindHeader, DirectivesSetEveryField) {
  const char* source =
      "@@title  Short title\n"
      "@@title-line First\n"
      "@@title-line Second \u2550\n"
      "@@info Information one\n"
      "@@info    indented\n"
      "@@scheme 7\n"
      "@@custom-scheme bar=0x1F normal=yellow/blue bold=15 italic=lightgreen underline=white/darkgrey\n"
      "@@menu-style 23\n"
      "@@MENU-COLORS screen=black/cyan select=0x4E\n"
      "@@indent 4\n"
      "@@output print\n"
      "@@comment not part of anything\n"
      "before the first section\n"
      "@@section Intro\n"
      "intro\n"
      "@@section Usage\n"
      "usage\n"
      "more usage\n"
      "@@section\n"
      "untitled\n"
      "@@backdrop\n"
      "backdrop {b}one{/b}\n"
      "@@art\n"
      "\x1b[31mred\n"
      "@@end\n"
      "@@end\n"
      "after the backdrop\n";
  BindOutput out = MustBind(source);
  image::Manuscript m(out.image.data());
  EXPECT_EQ(m.ShortTitle(), " Short title");  // the value is everything after one blank
  ASSERT_EQ(m.TitleLineCount(), 2);
  EXPECT_EQ(m.TitleLine(2), "Second \xcd");
  ASSERT_EQ(m.InfoLineCount(), 2);
  EXPECT_EQ(m.InfoLine(2), "   indented");
  EXPECT_EQ(m.SchemeNumber(), 7);
  EXPECT_EQ(m.CustomBarAttr(), 0x1F);
  EXPECT_EQ(m.CustomNormalAttr(), 0x1E);
  EXPECT_EQ(m.CustomBoldAttr(), 15);
  EXPECT_EQ(m.CustomItalicAttr(), 0x0A);
  EXPECT_EQ(m.CustomUnderlineAttr(), 0x8F);
  EXPECT_EQ(m.MenuStyle(), 23);
  EXPECT_EQ(m.MenuScreenAttr(), 0x30);
  EXPECT_EQ(m.MenuSelectAttr(), 0x4E);
  EXPECT_EQ(m.Indent(), 4);
  EXPECT_EQ(m.OutputPermission(), image::OutputPermit::kPrint);
  EXPECT_NE(m.PhraseCoding(), 0);

  EXPECT_EQ(m.LineCount(), 6);
  EXPECT_EQ(ReadBack(out.image), (std::vector<std::string>{"before the first section", "intro", "usage", "more usage",
                                                           "untitled", "after the backdrop"}));
  ASSERT_EQ(m.SectionCount(), 3);
  EXPECT_EQ(m.SectionStart(1), 2);
  EXPECT_EQ(m.SectionStart(2), 3);
  EXPECT_EQ(m.SectionStart(3), 5);
  ASSERT_EQ(m.SectionTitleCount(), 2);
  EXPECT_EQ(m.SectionTitle(1), "Intro");
  EXPECT_EQ(m.SectionTitle(2), "Usage");
  EXPECT_NE(m.BackdropFlag(), 0);
  ASSERT_EQ(m.BackdropLineCount(), 2);
  EXPECT_EQ(ReadBack(out.image, 7, 8), (std::vector<std::string>{"backdrop \x06one\x05", "red"}));
  EXPECT_EQ(m.SelectBlock(7).bytes, m.Bytes() + image::kBlockBOffset);
  EXPECT_EQ(m.LineStart(7), 0u);

  // Defaults: the title from the caller, scheme 0, output allowed, no menu.
  ParseOptions options;
  options.defaultTitle = "guide";
  out = MustBind("text\n", options);
  m = image::Manuscript(out.image.data());
  EXPECT_EQ(m.ShortTitle(), "guide");
  EXPECT_EQ(m.OutputPermission(), image::OutputPermit::kPrintAndFile);
  EXPECT_EQ(m.SectionCount(), 0);
  EXPECT_EQ(m.BackdropFlag(), 0);
}

TEST(BindArt, ColourEscapesBecomeTheCellsTheyDraw) {
  BindOutput out = MustBind(
      "@@art\n"
      "\x1b[1;33;44mAB\x1b[0m C\tD\n"
      "still \x1b[7mreversed\x1b[27;38;5;9;48;5;8mx\x1b[0;90;105my\n"
      "\x1b[5;32m\u2665\x1b[m\u263a\n"
      "@@end\n"
      "{b}text{/b}\n");
  image::Manuscript m(out.image.data());
  auto cells = [&](int k) { return ReadRunLine(m, k, 0x07); };
  std::vector<Cell> line1 = cells(1);
  ASSERT_EQ(line1.size(), 9u);
  EXPECT_EQ(line1[0], (Cell{0x1E, 'A'}));
  EXPECT_EQ(line1[1], (Cell{0x1E, 'B'}));
  EXPECT_EQ(line1[2], (Cell{0x07, ' '}));
  EXPECT_EQ(line1[7], (Cell{0x07, ' '}));  // the tab fills to column 8
  EXPECT_EQ(line1[8], (Cell{0x07, 'D'}));
  std::vector<Cell> line2 = cells(2);
  ASSERT_EQ(line2.size(), 16u);
  EXPECT_EQ(line2[6], (Cell{0x70, 'r'}));
  EXPECT_EQ(line2[14], (Cell{0x8C, 'x'}));
  EXPECT_EQ(line2[15], (Cell{0xD8, 'y'}));
  // The colours carry on from the line before: bright magenta background, now green.
  EXPECT_EQ(cells(3), (std::vector<Cell>{{0xD2, 3}, {0x07, 1}}));
  EXPECT_EQ(FirstByte(out.image, 1), image::kAttributeRunLine);
  EXPECT_EQ(ReadBack(out.image)[3], "\x06text\x05");

  struct Bad {
    const char* art;
    const char* message;
  };
  const Bad bad[] = {
      {"\x1b[4mx", "2:1: colour escape parameter 4 has no PC text attribute"},
      {"ab\x1b[2Jx", "2:3: only colour escapes"},
      {"\x1b[38;2;1;2;3mx", "2:1: colour escape 38 has no PC colour"},
      {"\x1b", "2:1: only colour escapes"},
      {"\x1b[1;99999999999999999999mx", "2:1: colour escape parameter 99999999999999999999 has no PC text attribute"},
      {"@@section x", "2:1: only @@end can stand inside"},
  };
  for (const Bad& b : bad) {
    std::string error = FirstError("@@art\n"s + b.art + "\n@@end\n");
    EXPECT_EQ(error.substr(0, std::string(b.message).size()), b.message) << error;
  }
}

TEST(BindRuns, EscapesTheValuesTheDecoderCouldMisread) {
  // 13 and a 0 before a 0 or 13 need escapes; the decoder must give every cell back.
  std::vector<Cell> cells = {{0x00, 0}, {0x00, 13}, {13, 0}, {0, 9}, {27, 27}, {0x07, 10}, {0x07, 26}, {0, 0}};
  for (int n = 1; n <= 300; n += 299) cells.insert(cells.end(), static_cast<std::size_t>(n), Cell{0x1F, '='});
  image::ImageSpec spec;
  spec.lines = {AttributeRunLine(cells), CharacterRunLine("\r\r\0\0x"s), "after"};
  image::BuildResult built = image::BuildImage(spec);
  ASSERT_FALSE(built.error);
  image::Manuscript m(built.image.data());
  EXPECT_EQ(ReadRunLine(m, 1, 0x07), cells);
  std::vector<Cell> chars = ReadRunLine(m, 2, 0x07);
  ASSERT_EQ(chars.size(), 5u);
  EXPECT_EQ(chars[0].ch, 13);
  EXPECT_EQ(chars[2].ch, 0);
  EXPECT_EQ(chars[4].ch, 'x');
  EXPECT_EQ(image::LineText(m, 3, 3, image::Styles::kKeep).text, "after");
}

TEST(BindErrors, BadSourcesSayWhereAndWhat) {
  auto repeat = [](const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
  };
  std::string sections56, sections140;
  for (int k = 1; k <= 57; ++k) sections56 += "@@section T" + std::to_string(k) + "\nline\n";
  for (int k = 1; k <= 141; ++k) sections140 += "@@section\nline\n";
  struct Case {
    std::string source;
    std::string message;  // the start of the first error
  };
  const std::vector<Case> cases = {
      {"", "0:0: the manuscript has no lines"},
      {"@@title " + std::string(31, 't') + "\nx\n",
       "1:0: the short title is 31 characters long; the most is 30 (1 over)"},
      {"@@title-line " + std::string(41, 't') + "\nx\n", "1:0: a title line is 41 characters long; the most is 40"},
      // A count over its limit names the first line over it.
      {repeat("@@title-line t\n", 4) + "x\n", "4:0: too many title lines: 4, the most is 3 (1 over)"},
      {"@@info " + std::string(59, 'i') + "\nx\n", "1:0: an information line is 59 characters long; the most is 58"},
      {repeat("@@info i\n", 11) + "x\n", "11:0: too many information lines: 11, the most is 10 (1 over)"},
      {"@@section " + std::string(41, 's') + "\nx\n", "1:0: a section title is 41 characters long"},
      {sections56, "113:0: too many section titles: 57, the most is 56 (1 over)"},
      {sections140, "281:0: too many sections: 141, the most is 140 (1 over)"},
      {repeat("x\n", 16801),
       "0:0: too many lines: 16801 text lines and 0 backdrop lines make 16801, the most is 16800 (1 over)"},
      {repeat("x\n", 16800) + "@@backdrop\nb\n@@end\n", "0:0: too many lines: 16800 text lines and 1 backdrop lines"},
      {"x\n@@backdrop\n" + repeat("b\n", 256) + "@@end\n", "258:0: too many backdrop lines: 256, the most is 255"},
      {std::string(256, 'w') + "\n", "1:0: the line is 256 characters long with tabs expanded; the viewer keeps 255"},
      {std::string(250, 'w') + "\t\n", "1:0: the line is 256 characters long"},
      {"ok\nan \u4e2d here\n", "2:4: '\u4e2d' (U+4E2D) has no code page 437 form"},
      {"x {b}bold\n", "1:3: the {b} span is not closed on its line"},
      {"{b}x{i}y{/i}{/b}\n", "1:5: {i} cannot open inside the {b} span opened at column 1"},
      {"x{/u}\n", "1:2: {/u} closes no open span"},
      {"{i}x{/b}{/i}\n", "1:5: {/b} cannot close the {i} span opened at column 1"},
      {"@@foo bar\nx\n", "1:1: unknown directive @@foo (write @@@foo"},
      // Control characters quoted from the source are written out, never passed to the terminal.
      {"@@foo\x1b[31m\r\r\nx\n", "1:1: unknown directive @@foo<U+001B>[31m<U+000D> (write @@@foo<U+001B>[31m<U+000D>"},
      {"@@custom-scheme bar=\x1b[0m\nx\n", "1:0: @@custom-scheme: '<U+001B>[0m' is no attribute"},
      {"@@end\n", "1:1: @@end closes no @@art or @@backdrop block"},
      {"@@art\nx\n", "1:0: @@art is not closed with @@end"},
      {"bell \a\n", "1:6: control character U+0007"},
      {"bad \xff utf\n", "1:5: invalid UTF-8"},
      {"[X :prog\n", "1:1: a launch line needs \"[X ... :PROGRAM ...]\" with a closing \"]\""},
      {"[Xerxes]\n", "1:1: a launch line needs a \":\" and the program"},
      {"[X: prog]\n", "1:1: a launch line needs the program name right after its \":\""},
      {"[X :prog {b}arg{/b}]t\n", "1:10: a tag cannot stand inside the \"[X ... ]\" of a launch line"},
      {"[X :prog{page}]t\n", "1:9: a tag cannot stand inside"},
      {"{-}-C-{b}" + std::string(250, 'w') + "{/b}\n",
       "1:0: the line is 256 characters long with tabs expanded, counting the zero-width code stored in front"},
      {"@@section\nx\n@@section Titled\ny\n", "3:0: a titled section cannot follow the untitled one at line 1"},
      {"@@section A\n@@section B\nx\n", "1:0: this section has no lines"},
      {"x\n@@section A\n", "2:0: @@section has no lines after it"},
      {"@@scheme 19\nx\n", "1:0: @@scheme must be a number from 0 to 18"},
      {"@@indent x\nx\n", "1:0: @@indent must be a number from 0 to 79"},
      {"@@menu-style 51\nx\n", "1:0: @@menu-style must be a number from 0 to 50"},
      {"@@output some\nx\n", "1:10: @@output must be none, print or all"},
      {"@@phrases maybe\nx\n", "1:11: @@phrases must be on or off"},
      {"@@custom-scheme bar=pink\nx\n", "1:0: @@custom-scheme: 'pink' is no attribute"},
      {"@@menu-colours border=1\nx\n",
       "1:0: @@menu-colours takes NAME=ATTRIBUTE pairs, the names being screen, select"},
      {"@@custom-scheme bold=red bold=blue\nx\n", "1:0: @@custom-scheme: bold is given twice"},
      {"@@menu-colors select=1 screen=2 SELECT=3\nx\n", "1:0: @@menu-colors: select is given twice"},
      {"@@art extra\n@@end\nx\n", "1:7: @@art takes no value"},
      {"x\n@@backdrop  menu\n@@end\n", "2:13: @@backdrop takes no value"},
      {"@@art\nx\n@@end x\n", "3:7: @@end takes no value"},
      {"x\n@@backdrop\nb\n@@end\t\tx\n", "4:8: @@end takes no value"},
      {"@@title a\n@@title b\nx\n", "2:1: @@title is given twice (first at line 1)"},
      {"{b}\u2665{/b}\n", "1:4: '\u2665' (U+2665) is code 3, which the viewer reads in text as a style code"},
      {"@@backdrop\n@@section x\n@@end\nx\n", "2:1: @@section cannot stand inside the @@backdrop block"},
  };
  for (const Case& c : cases) {
    std::string error = FirstError(c.source);
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.source.substr(0, 60);
  }
  // Blanks after a directive that takes no value are no value.
  EXPECT_EQ(FirstError("@@art \nx\n@@end\t\n"), "");

  // Every error is reported, not only the first.
  BindOutput out = BindSource("x{/b}\n@@foo\n\a\n", {});
  EXPECT_EQ(out.errors.size(), 3u);
  EXPECT_TRUE(out.image.empty());

  // A replacement character stands in for what code page 437 lacks.
  ParseOptions replace;
  replace.replacement = '?';
  EXPECT_EQ(ReadBack(MustBind("an \u4e2d here\n", replace).image)[0], "an ? here");
}

TEST(BindErrors, TooMuchTextSaysByHowManyBytes) {
  // Letters at random hardly compress: 1,200 lines of 150 need more than two blocks.
  std::string source;
  std::uint32_t seed = 12345;
  for (int k = 0; k < 1200; ++k) {
    for (int i = 0; i < 150; ++i) {
      seed = seed * 1103515245u + 12345u;
      source += static_cast<char>('a' + (seed >> 16) % 26);
    }
    source += '\n';
  }
  BindOutput out = BindSource(source, {});
  ASSERT_FALSE(out.errors.empty());
  const std::string& message = out.errors.front().message;
  EXPECT_EQ(message.rfind("the text does not fit: it needs ", 0), 0u) << message;
  std::size_t over = std::stoul(message.substr(std::string("the text does not fit: it needs ").size()));
  EXPECT_GT(over, 0u);
  EXPECT_GT(out.storedBytes, 2 * image::kBlockSize - 256 + over);
}

}  // namespace
}  // namespace lectern::bind
