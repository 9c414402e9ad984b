// What real documents bring: typographic punctuation, other encodings, text that looks
// like a tag, several faults at once, lines out of the reader's reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/cli.h"
#include "bind/lookalikes.h"
#include "bind/runs.h"
#include "bind_helpers.h"
#include "support/test_support.h"
#include "text/cp437.h"

namespace lectern::bind {
namespace {

using testing::MustBind;
using testing::ReadBack;

std::vector<std::string> Errors(std::string_view source, ParseOptions options = {}) {
  std::vector<std::string> out;
  for (const Diagnostic& d : BindSource(source, options).errors) {
    out.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message);
  }
  return out;
}

TEST(LookAlikes, TypographicCharactersBindAsTheirLookAlikes) {
  struct Case {
    const char* source;
    const char* text;  // as the viewer reads it back
    std::size_t mapped;
  };
  const Case cases[] = {
      {"well\u2010known non\u2011breaking 1\u20122", "well-known non-breaking 1-2", 3},
      {"a \u2013 b \u2014 c \u2212d", "a - b - c -d", 3},
      {"\u2018it\u2019s\u201a 5\u2032", "'it's' 5'", 4},
      {"\u201cquoted\u201d \u201elow\u201d 3\u2033", "\"quoted\" \"low\" 3\"", 5},
      {"and so on\u2026", "and so on...", 1},
      {"no\u00a0break\u2009thin\u3000wide\u202fnarrow", "no break thin wide narrow", 4},
      {"zero\u200bwidth soft\u00adhyphen", "zerowidth softhyphen", 2},
      {"\u00a9 2024 \u2122", "(C) 2024 (TM)", 2},
      // Characters code page 437 has stay as they are.
      {"caf\u00e9 \u00bd \u2502", "caf\x82 \xab \xb3", 0},
  };
  for (const Case& c : cases) {
    BindOutput out = MustBind(std::string(c.source) + "\n");
    ASSERT_FALSE(out.image.empty()) << c.source;
    EXPECT_EQ(ReadBack(out.image)[0], c.text) << c.source;
    EXPECT_EQ(out.mappedCharacters, c.mapped) << c.source;
  }

  // The title and the other header texts follow the same rule.
  BindOutput titled = MustBind("@@title \u201cA\u201d\u2026\n@@section Part \u2014 one\nx\n");
  image::Manuscript m(titled.image.data());
  EXPECT_EQ(m.ShortTitle(), "\"A\"...");
  EXPECT_EQ(titled.spec.sectionTitles, (std::vector<std::string>{"Part - one"}));
  EXPECT_EQ(titled.mappedCharacters, 4u);
}

TEST(LookAlikes, StrictRefusesThem) {
  ParseOptions strict;
  strict.strict = true;
  EXPECT_EQ(Errors("a\u2014b\n@@title \u2018t\u2019\n", strict),
            (std::vector<std::string>{
                "1:2: '\u2014' (U+2014) has no code page 437 form (without --strict it is written as \"-\"; --replace "
                "substitutes one)",
                "2:9: '\u2018' (U+2018) has no code page 437 form (without --strict it is written as \"'\"; --replace "
                "substitutes one)",
                "2:11: '\u2019' (U+2019) has no code page 437 form (without --strict it is written as \"'\"; --replace "
                "substitutes one)"}));
  // A no-break space has a code of its own, which strict keeps.
  BindOutput out = MustBind("a\u00a0b\n", strict);
  EXPECT_EQ(ReadBack(out.image)[0], "a\377b");
  strict.replacement = '?';
  EXPECT_EQ(ReadBack(MustBind("a\u2014b\n", strict).image)[0], "a?b");
}

// The table is a list of stand-ins: it must never shadow a character that has a glyph
// (the no-break space aside, on purpose), and what it writes must be plain characters.
TEST(LookAlikes, OnlyCharactersWithoutAGlyphGetOne) {
  int entries = 0;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    std::optional<std::string_view> like = LookAlike(cp);
    if (!like) continue;
    ++entries;
    if (cp != 0xA0) {
      EXPECT_FALSE(cp437::FromUnicode(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    EXPECT_LE(like->size(), 4u);
    for (char c : *like) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_GT(entries, 0);
}

TEST(SourceFaults, EveryKindInOnePass) {
  // An unmappable character, a 300-character line, an unclosed span and an unknown
  // directive, with the line too long reported in its place among the others.
  std::string source = "the \u4e2d sign\n" + std::string(300, 'w') + "\n{b}open\n@@chapter\n";
  EXPECT_EQ(Errors(source),
            (std::vector<std::string>{
                "1:5: '\u4e2d' (U+4E2D) has no code page 437 form (--replace substitutes one)",
                "2:0: the line is 300 characters long with tabs expanded; the viewer keeps 255",
                "3:1: the {b} span is not closed on its line; write {{b} for the text {b}",
                "4:1: unknown directive @@chapter (write @@@chapter for a text line that starts with @@chapter)"}));
}

TEST(SourceFaults, TextThatLooksLikeATagGetsAHint) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"git push @{u}\n", "1:11: the {u} span is not closed on its line; write {{u} for the text {u}"},
      {"close {/i} here\n", "1:7: {/i} closes no open span; write {{/i} for the text {/i}"},
      {"{b}x {i}y{/b}\n",
       "1:6: {i} cannot open inside the {b} span opened at column 1: the viewer shows one style at a time; write {{i} for "
       "the text {i}"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors = Errors(c.source);
    ASSERT_FALSE(errors.empty()) << c.source;
    EXPECT_EQ(errors[0], c.error);
  }
  // The hint, followed, binds.
  EXPECT_EQ(ReadBack(MustBind("git push @{{u}\n").image)[0], "git push @{u}");
}

TEST(SourceFaults, OtherEncodingsGetOneClearMessage) {
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> errors;
  } cases[] = {
      {"UTF-16 with a byte order mark",
       std::string("\xFF\xFEh\0i\0\n\0", 8),
       {"0:0: the source is UTF-16, not UTF-8: give --from-code=UTF-16, or convert it with iconv -f UTF-16 -t UTF-8"}},
      {"big-endian UTF-16 with its mark",
       std::string("\xFE\xFF\0h\0i\0\n", 8),
       {"0:0: the source is UTF-16, not UTF-8: give --from-code=UTF-16, or convert it with iconv -f UTF-16 -t UTF-8"}},
      {"UTF-16 without a mark",
       std::string("l\0i\0n\0e\0\n\0", 10),
       {"0:0: the source is UTF-16LE, not UTF-8: give --from-code=UTF-16LE, or convert it with iconv -f UTF-16LE -t "
        "UTF-8"}},
      {"big-endian without a mark",
       std::string("\0l\0i\0n\0e\0\n", 10),
       {"0:0: the source is UTF-16BE, not UTF-8: give --from-code=UTF-16BE, or convert it with iconv -f UTF-16BE -t "
        "UTF-8"}},
      // Latin-1: the first fault says how to convert, the others are short.
      {"Latin-1",
       "caf\xE9\nna\xEFve\n",
       {"1:4: invalid UTF-8 (for a source in another encoding give --from-code, such as --from-code=LATIN1, or convert it "
        "with iconv -f LATIN1 -t UTF-8)",
        "2:3: invalid UTF-8"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Errors(c.source), c.errors) << c.name;
  // A NUL or two in UTF-8 text are faults of their lines, not another encoding.
  EXPECT_EQ(Errors(std::string("a line of text\nwith a \0 in it\n", 30)),
            (std::vector<std::string>{"2:8: control character U+0000"}));
}

TEST(SourceFaults, LinesBeyondTheReachOfTheSidewaysShift) {
  // The shift stops at 193 columns, so the 273rd is the last that comes into view.
  const struct {
    int indent;
    std::string line;
    bool fits;
  } cases[] = {
      {18, std::string(255, 'w'), true},
      {19, std::string(254, 'w'), true},
      {19, std::string(255, 'w'), false},
      {79, std::string(194, 'w'), true},
      {79, std::string(195, 'w'), false},
      // Only what is drawn counts: not the hidden marker, not style codes.
      {19, "-C-" + std::string(252, 'w'), true},
      {19, "{b}" + std::string(250, 'w') + "{/b}ww", true},
      {20, "{-}-C-" + std::string(251, 'w'), false},
  };
  for (const auto& c : cases) {
    std::string source = "@@indent " + std::to_string(c.indent) + "\nfirst\n" + c.line + "\n";
    std::vector<std::string> errors = Errors(source);
    if (c.fits) {
      EXPECT_TRUE(errors.empty()) << c.indent << " " << c.line.size() << ": " << (errors.empty() ? "" : errors[0]);
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.indent << " " << c.line.size();
      EXPECT_EQ(errors[0], "3:0: the line is " + std::to_string(c.line.size() - (c.line[0] == '{' ? 3 : 0)) +
                               " characters wide, and with @@indent " + std::to_string(c.indent) +
                               " the viewer can bring only " + std::to_string(273 - c.indent) +
                               " into view: its end could never be read");
    }
  }
}

TEST(SourceFaults, TheTitleFromTheFileNameFollowsTheTextsRules) {
  const struct {
    const char* name;
    std::string title;  // code page 437, or the error
  } cases[] = {
      {"na\u00efve", "na\x8bve"},
      {"a\u2014b", "a-b"},
      {"a name longer than the thirty characters", "a name longer than the thirty "},
      {"\u4e2dx",
       "0:0: '\u4e2d' (U+4E2D) in the file name, which gives the short title, has no code page 437 form; set "
       "the title with @@title (or --replace substitutes one)"},
      {"bad\xFF", "0:0: the file name, which gives the short title, is not valid UTF-8; set the title with @@title"},
  };
  for (const auto& c : cases) {
    ParseOptions options;
    options.defaultTitle = c.name;
    BindOutput out = BindSource("text\n", options);
    if (out.errors.empty()) {
      EXPECT_EQ(image::Manuscript(out.image.data()).ShortTitle(), c.title) << c.name;
    } else {
      const Diagnostic& d = out.errors[0];
      EXPECT_EQ(std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message, c.title);
    }
    // @@title makes the file name no matter.
    EXPECT_TRUE(BindSource("@@title T\ntext\n", options).errors.empty()) << c.name;
  }
}

class RealTextCli : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  lectern::testing::TempDirectory temp_;
  const std::string dir_ = temp_.Path();
};

TEST_F(RealTextCli, FromCodeConvertsFirst) {
  Write("latin1.txt", "caf\xE9 na\xEFve\n");
  Write("utf16.txt", std::string("\xFF\xFEh\0i\0\n\0", 8));
  Write("odd16.txt", std::string("\xFF\xFEh\0\n\0i", 7));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--from-code=LATIN1", Path("latin1.txt"), "-o", "-"}, kExitOk, "", ""},
      {{"--from-code", "UTF-16", Path("utf16.txt"), "-o", "-"}, kExitOk, "", ""},
      {{"--from-code=NO-SUCH-SET", Path("latin1.txt")},
       kExitFailure,
       "",
       "lectern-bind: cannot convert from NO-SUCH-SET: iconv knows no such character set (iconv -l lists them)\n"},
      {{"--from-code=UTF-16", Path("odd16.txt")},
       kExitFailure,
       "",
       Path("odd16.txt") + ":2: cannot convert from UTF-16 (byte 7): the text ends inside a character\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    int code = RunCli(c.args, dir_, out, err);
    EXPECT_EQ(code, c.code) << c.args[1] << ": " << err.str();
    EXPECT_EQ(err.str(), c.err);
    if (c.code == kExitOk) {
      std::string image = out.str();
      ASSERT_EQ(image.size(), image::kImageSize);
      std::vector<std::uint8_t> bytes(image.begin(), image.end());
      std::string expected = c.args[1] == "UTF-16" ? "hi" : "caf\x82 na\x8bve";
      EXPECT_EQ(ReadBack(bytes)[0], expected);
    }
  }
}

TEST_F(RealTextCli, StatsCountTheLookAlikes) {
  Write("doc.txt", "it\u2019s \u201cfine\u201d\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunCli({"--stats", Path("doc.txt")}, dir_, out, err), kExitOk) << err.str();
  EXPECT_NE(out.str().find("; 3 typographic characters written as look-alikes\n"), std::string::npos) << out.str();
  std::ostringstream strictOut, strictErr;
  EXPECT_EQ(RunCli({"--strict", Path("doc.txt")}, dir_, strictOut, strictErr), kExitFailure);
  EXPECT_NE(strictErr.str().find(":1:3: '\u2019' (U+2019) has no code page 437 form"), std::string::npos);
  // With the image on standard output, the figures go with the messages.
  std::ostringstream imageOut, statsErr;
  ASSERT_EQ(RunCli({"--stats", Path("doc.txt"), "-o", "-"}, dir_, imageOut, statsErr), kExitOk);
  EXPECT_EQ(imageOut.str().size(), image::kImageSize);
  EXPECT_NE(statsErr.str().find("3 typographic characters"), std::string::npos);
}

}  // namespace
}  // namespace lectern::bind

namespace lectern::bind {
namespace {

// The documents people have besides their own: manual pages formatted for a terminal,
// coloured terminal output, text from systems that write accents decomposed.
TEST(OtherDocuments, OverstruckTextBecomesBoldAndUnderline) {
  // As man writes for a terminal: bold by striking a letter over itself, underline by
  // striking it over an underscore.
  BindOutput out = MustBind("N\bNA\bAM\bME\bE\n_\bf_\bi_\bl_\be and x\bx\bx, \u00e9\b\u00e9 _\b_\n");
  EXPECT_EQ(ReadBack(out.image),
            (std::vector<std::string>{"\x06NAME\x05", "\003file\x04 and \x06x\x05, \x06\x82\x05 \x06_\x05"}));
  // A tag's span is what shows inside it; a backspace with nothing after it is an error.
  EXPECT_EQ(ReadBack(MustBind("{i}a\ba{/i}\n").image)[0], "\020a\x11");
  EXPECT_EQ(Errors("ab\b\n"), (std::vector<std::string>{"1:3: control character U+0008"}));
  // A brace struck over a letter shows as a brace and opens no tag (it once stopped the
  // parser in its place, found by fuzzing).
  EXPECT_EQ(ReadBack(MustBind("x\b{b}y\n").image)[0], "{b}y");
}

TEST(OtherDocuments, ColouredOutputBindsAsArtAndNotAsText) {
  // grep --color: every colour change is followed by an erasure to the line end.
  BindOutput out = MustBind("@@art\nx \x1b[01;31m\x1b[Kmatch\x1b[m\x1b[K rest\n@@end\n");
  ASSERT_FALSE(out.image.empty());
  image::Manuscript m(out.image.data());
  std::vector<Cell> cells = ReadRunLine(m, 1, 0x07);
  ASSERT_EQ(cells.size(), 12u);
  EXPECT_EQ(cells[2], (Cell{0x0C, 'm'}));
  EXPECT_EQ(cells[7], (Cell{0x07, ' '}));
  EXPECT_EQ(
      Errors("@@art\n\x1b[2J\n@@end\n"),
      (std::vector<std::string>{"2:1: only colour escapes (ESC [ ... m) and erasures to the line end (ESC [ K) can "
                                "stand in colour art"}));
  // In text, the message says where escapes can stand.
  EXPECT_EQ(
      Errors("a \x1b[31mred\n"),
      (std::vector<std::string>{"1:3: an escape character (U+001B) in text: colour escapes (ESC [ ... m) can stand "
                                "only in colour art, between @@art and @@end"}));
}

TEST(OtherDocuments, DecomposedAccentsAreComposed) {
  EXPECT_EQ(ReadBack(MustBind("cafe\u0301 u\u0308ber \u212B A\u030a\n@@title Re\u0301sume\u0301\n").image)[0],
            "caf\x82 \201ber \x8f \x8f");
  EXPECT_EQ(image::Manuscript(MustBind("@@title Re\u0301sume\u0301\nx\n").image.data()).ShortTitle(), "R\x82sum\x82");
  // A mark that composes with nothing is reported; columns count every code point.
  EXPECT_EQ(Errors("x\u0301 e\u0301\u4e2d\n"),
            (std::vector<std::string>{"1:2: '\u0301' (U+0301) has no code page 437 form (--replace substitutes one)",
                                      "1:6: '\u4e2d' (U+4E2D) has no code page 437 form (--replace substitutes one)"}));
  // Colour art too.
  BindOutput art = MustBind("@@art\ne\u0301\n@@end\n");
  image::Manuscript m(art.image.data());
  EXPECT_EQ(ReadRunLine(m, 1, 0x07), (std::vector<Cell>{{0x07, 0x82}}));
}

TEST(OtherDocuments, TheTitleFromTheFileNameFollowsTheTextsRules) {
  ParseOptions o;
  o.defaultTitle = "cafe\u0301 \u2014 notes";  // decomposed, as some systems write file names
  EXPECT_EQ(image::Manuscript(MustBind("x\n", o).image.data()).ShortTitle(), "caf\x82 - notes");
  o.defaultTitle = "\u4e2d notes";
  EXPECT_EQ(Errors("x\n", o), (std::vector<std::string>{
                                  "0:0: '\u4e2d' (U+4E2D) in the file name, which gives the short title, has no code "
                                  "page 437 form; set the title with @@title (or --replace substitutes one)"}));
  o.replacement = '#';
  EXPECT_EQ(image::Manuscript(MustBind("x\n", o).image.data()).ShortTitle(), "# notes");
}

TEST(OtherDocuments, ErrorsOfALineComeInColumnOrder) {
  // The span is found open only at the line end, after the character behind it.
  EXPECT_EQ(Errors("{b}open \u4e2d\n"),
            (std::vector<std::string>{"1:1: the {b} span is not closed on its line; write {{b} for the text {b}",
                                      "1:9: '\u4e2d' (U+4E2D) has no code page 437 form (--replace substitutes one)"}));
}

}  // namespace
}  // namespace lectern::bind
