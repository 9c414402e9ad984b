// The phrase compressor: what the viewer reads back must be the text that went in, the
// table may hold only drawable characters, tabs stand only where they draw as blanks,
// and the encoding is as short as the table allows; a line is stored raw only when it
// holds a code 127..254 that no phrase carries.
#include "bind/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "store/image_writer.h"

namespace lectern::bind {
namespace {

using Table = std::array<std::string, 128>;

constexpr char kBoldOn = 6, kBoldOff = 5, kItalicOn = 16, kItalicOff = 17, kUnderlineOn = 3, kUnderlineOff = 4;

bool IsRaw(const std::string& stored) { return stored.starts_with('\x01'); }

bool HoldsPhraseCodes(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 127 && c != '\xff'; });
}

// What the viewer reads back from a stored plain line: phrases expanded, a tab as eight
// blanks, every other byte as it is; from a raw line, the bytes after its marker.
std::string ViewerText(const std::string& stored, const Table& phrases) {
  if (IsRaw(stored)) return stored.substr(1);
  std::string text;
  for (unsigned char c : stored) {
    if (c == 9) {
      text.append(8, ' ');
    } else if (c >= 127 && c <= 254) {
      text += phrases[c - 127];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// The text that a line stands for: its tabs as eight blanks, every other byte as it is.
std::string WithoutCodes(const std::string& input) {
  std::string text;
  for (char c : input) text += c == '\t' ? std::string(8, ' ') : std::string(1, c);
  return text;
}

// Everything the encoding must guarantee for any input.
void ExpectSound(const std::vector<PlainLine>& lines, const CompressOptions& options, const Compressed& out) {
  for (std::size_t code = 0; code < out.phrases.size(); ++code) {
    const std::string& phrase = out.phrases[code];
    EXPECT_LE(phrase.size(), 6u) << "phrase " << code;
    for (unsigned char c : phrase) {
      const bool forbidden = c == 0 || c == 1 || c == 27 || c == 9 || c == 12 || c == 13 || c == 3 || c == 4 ||
                             c == 5 || c == 6 || c == 16 || c == 17 || c == 255 || c == options.pageBreakChar;
      EXPECT_FALSE(forbidden) << "phrase " << code << " holds byte " << int(c);
    }
  }
  ASSERT_EQ(out.encoded.size(), lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& stored = out.encoded[k];
    if (IsRaw(stored)) {
      // Only a line that a plain form cannot carry, and then all of it as it is.
      EXPECT_TRUE(options.phrases && HoldsPhraseCodes(lines[k].text)) << "line " << k;
      EXPECT_EQ(stored.substr(1), lines[k].text) << "line " << k;
      continue;
    }
    EXPECT_EQ(ViewerText(stored, out.phrases), WithoutCodes(lines[k].text)) << "line " << k;
    EXPECT_EQ(stored.substr(0, lines[k].literalPrefix), lines[k].text.substr(0, lines[k].literalPrefix))
        << "line " << k;
    if (!stored.empty()) {
      EXPECT_NE(stored[0], 0);
      EXPECT_NE(stored[0], 1);
      EXPECT_NE(stored[0], 27);
    }
    for (unsigned char c : stored) {
      EXPECT_NE(c, 13);
      if (c >= 127 && c <= 254) {
        EXPECT_TRUE(options.phrases);
        EXPECT_FALSE(out.phrases[c - 127].empty()) << "line " << k << " uses empty phrase " << int(c);
      }
    }
  }
}

std::vector<PlainLine> Lines(const std::vector<std::string>& texts) {
  std::vector<PlainLine> lines;
  for (const std::string& t : texts) lines.push_back(PlainLine{t, 0});
  return lines;
}

// Prose with enough repetition for phrases to pay, every line different.
std::vector<PlainLine> Prose(int count) {
  static const char* const kWords[] = {"the",    "viewer", "draws",   "each",    "line", "of",   "manuscript", "and",
                                       "reader", "pages",  "through", "section", "with", "keys", "printer"};
  std::vector<PlainLine> lines;
  unsigned seed = 7;
  for (int k = 0; k < count; ++k) {
    std::string line = k % 3 == 0 ? "    " : "";
    for (int w = 0; w < 9; ++w) {
      seed = seed * 1103515245u + 12345u;
      line += kWords[(seed >> 16) % 15];
      line += ' ';
    }
    line += std::to_string(k);
    lines.push_back(PlainLine{line, 0});
  }
  return lines;
}

std::size_t StoredDistinct(const std::vector<std::string>& encoded) {
  std::set<std::string> distinct(encoded.begin(), encoded.end());
  std::size_t bytes = 0;
  for (const std::string& s : distinct) bytes += s.size() + 1;
  return bytes;
}

struct RoundTripCase {
  const char* name;
  std::vector<PlainLine> lines;
  CompressOptions options;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReadsBackTheTextAndKeepsEveryRule) {
  const RoundTripCase& c = GetParam();
  std::vector<PlainLine> lines = c.lines;
  // Some ordinary prose around the case, so that there is a real table to get wrong.
  for (PlainLine& p : Prose(40)) lines.push_back(p);
  const Compressed out = Compress(lines, c.options);
  ExpectSound(lines, c.options, out);
}

const std::string kBlanks8(8, ' ');

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    testing::Values(
        RoundTripCase{"empty_and_short", Lines({"", "a", "", "the", "the viewer"}), {}},
        RoundTripCase{
            "styles",
            Lines({std::string("the ") + kBoldOn + "viewer draws" + kBoldOff + " the line",
                   std::string(1, kItalicOn) + "the manuscript" + kItalicOff + " of the reader" + kUnderlineOn,
                   std::string("th") + kUnderlineOn + "e" + kUnderlineOff + " vi" + kBoldOn + "ewer"}),
            {}},
        RoundTripCase{
            "tabs_and_blanks",
            Lines({"\tthe viewer\t", kBlanks8 + "the" + kBlanks8 + kBlanks8 + " line" + kBlanks8,
                   std::string(1, kBoldOn) + kBlanks8 + "x" + kBoldOff + kBlanks8 + "y", std::string(23, ' ')}),
            {}},
        RoundTripCase{"form_feed_and_page_break",
                      Lines({"the\fviewer~draws the~line", "~~the viewer~", "\f"}),
                      {'~', true, true}},
        RoundTripCase{"blank_is_page_break", Lines({kBlanks8 + "the viewer" + kBlanks8 + "x"}), {' ', true, true}},
        RoundTripCase{"literal_prefixes",
                      {PlainLine{"-C-the viewer draws the line", 3}, PlainLine{"[Xprog the viewer] the viewer", 17},
                       PlainLine{"the viewer the viewer", 4}, PlainLine{"ab", 5}},
                      {}},
        RoundTripCase{
            "odd_bytes", Lines({std::string("the\x00viewer\xffthe", 14), "\x02the\x1aviewer\x0b", "\x7e\x7e"}), {}},
        RoundTripCase{
            "accented",
            {PlainLine{"caf\x82 na\x8bve caf\x82", 0}, PlainLine{"\x82\x82\x82", 0}, PlainLine{"the Kl\x84ui \x9b", 0},
             PlainLine{"\x7f\xfe\x80", 0}, PlainLine{"[X\x82] caf\x82", 6}},
            {}},
        RoundTripCase{"phrases_off", Lines({"the viewer the viewer", kBlanks8 + "x"}), {0, false, true}},
        RoundTripCase{"tabs_off", Lines({"the viewer the viewer", kBlanks8 + "x"}), {0, true, false}},
        RoundTripCase{"long_line", Lines({std::string(300, 'a') + std::string(40, ' ') + "b"}), {}}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(CompressTest, LinesThatEndOtherLinesAreStoredAsTheirTails) {
  // The image keeps one copy of bytes that end several lines: a line whose text ends a
  // longer one (an indented copy, the second half of a sentence) is given the longer
  // line's last bytes, whatever its own cheapest parse would be.
  std::vector<PlainLine> lines = Prose(40);
  const std::vector<std::pair<std::size_t, std::size_t>> tails = {{5, 4}, {6, 11}, {9, 27}, {12, 3}, {13, 1}};
  for (const auto& [line, from] : tails) lines.push_back(PlainLine{lines[line].text.substr(from), 0});
  // One whose start must stay literal is left to its own parse.
  lines.push_back(PlainLine{"-C-" + lines[20].text, 0});
  lines.push_back(PlainLine{"x -C-" + lines[20].text, 0});
  const Compressed out = Compress(lines, {});
  ExpectSound(lines, {}, out);
  for (std::size_t k = 0; k < tails.size(); ++k) {
    const std::string& host = out.encoded[tails[k].first];
    const std::string& tail = out.encoded[40 + k];
    EXPECT_TRUE(host.ends_with(tail)) << "line " << 40 + k;
  }
  EXPECT_EQ(out.encoded[45].substr(0, 3), "-C-");
  // Stored with sharing, the tails cost nothing.
  std::vector<std::string> without(out.encoded.begin(), out.encoded.begin() + 40);
  without.push_back(out.encoded[45]);
  without.push_back(out.encoded[46]);
  EXPECT_EQ(image::StoredBytes(out.encoded, true), image::StoredBytes(without, true));
}

TEST(CompressTest, AccentedLettersGoInPhrasesWhereThatPays) {
  // Codes 127..254 are phrase codes in a plain line, so an accented letter can stand
  // there only inside a phrase. Where one is worth its place in the table, the lines
  // that hold it are coded as any other; where none can be (a launch marker must stay
  // literal), the line is stored raw, all of it as it is.
  std::vector<PlainLine> lines = Prose(40);
  for (int k = 0; k < 30; ++k)
    lines.push_back(PlainLine{"the caf\x82 of the na\x8bve reader " + std::to_string(k) + " pages", 0});
  lines.push_back(PlainLine{"[Xcaf\x82] the caf\x82 of the viewer", 7});
  const Compressed out = Compress(lines, {});
  ExpectSound(lines, {}, out);
  for (std::size_t k = 40; k < 70; ++k) {
    EXPECT_FALSE(IsRaw(out.encoded[k])) << k;
    EXPECT_LT(out.encoded[k].size(), lines[k].text.size() * 2 / 3) << k;
  }
  EXPECT_EQ(out.encoded[70], "\x01" + lines[70].text);
}

TEST(CompressTest, TheSameTextAlwaysGetsTheSameTable) {
  // The search kicks its table with phrases dropped at random; the choice comes from a
  // generator of its own, so that binding a document again gives the same image.
  const std::vector<PlainLine> lines = Prose(120);
  const Compressed first = Compress(lines, {});
  const Compressed again = Compress(lines, {});
  EXPECT_EQ(first.phrases, again.phrases);
  EXPECT_EQ(first.encoded, again.encoded);
  ExpectSound(lines, {}, first);
}

TEST(CompressTest, IdenticalLinesGetIdenticalBytes) {
  std::vector<PlainLine> lines = Prose(30);
  lines.push_back(lines[3]);
  lines.push_back(lines[7]);
  const Compressed out = Compress(lines, {});
  EXPECT_EQ(out.encoded[30], out.encoded[3]);
  EXPECT_EQ(out.encoded[31], out.encoded[7]);
}

// Text without repeats (encoded data, random letters) has about as many distinct
// candidate phrases as positions times lengths: the search must still end.
TEST(CompressTest, TextWithoutRepeatsStillCompresses) {
  std::vector<PlainLine> lines;
  std::uint32_t seed = 12345;
  for (int k = 0; k < 50; ++k) {
    std::string text;
    for (int i = 0; i < 76; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += static_cast<char>(33 + (seed >> 16) % 90);  // '!'..'z'
    }
    lines.push_back(PlainLine{text, 0});
  }
  const Compressed out = Compress(lines, {});
  ExpectSound(lines, {}, out);
}

TEST(CompressTest, ViewerMarkersStayLiteralEvenWhenNotDeclared) {
  // The viewer looks for these in the stored bytes; a phrase code there would hide them.
  std::vector<PlainLine> lines = Prose(40);
  lines.push_back(PlainLine{"-C-the viewer draws the line", 0});
  lines.push_back(PlainLine{"[Xthe viewer] the line", 0});
  lines.push_back(PlainLine{"[Xthe viewer without end", 0});
  const Compressed out = Compress(lines, {});
  EXPECT_TRUE(out.encoded[40].starts_with("-C-"));
  EXPECT_TRUE(out.encoded[41].starts_with("[Xthe viewer]"));
  EXPECT_EQ(out.encoded[42], "[Xthe viewer without end");
}

TEST(CompressTest, PhrasesAvoidThePageBreakMark) {
  // The mark is zero-width and printing breaks the page there: it must stay a code.
  std::vector<PlainLine> lines;
  for (int k = 0; k < 50; ++k) lines.push_back(PlainLine{"ab|cd ab|cd line " + std::to_string(k), 0});
  const CompressOptions options{'|', true, true};
  const Compressed out = Compress(lines, options);
  ExpectSound(lines, options, out);
  for (const std::string& p : out.phrases) EXPECT_EQ(p.find('|'), std::string::npos) << p;
  for (const std::string& s : out.encoded) EXPECT_EQ(std::count(s.begin(), s.end(), '|'), 2);
}

TEST(CompressTest, ForbiddenBytesNeverJoinAPhrase) {
  // Each of these repeats often enough that a phrase holding it would pay.
  const std::string forbidden{'\0',   '\x01', '\x1b', '\t',   '\f', '\x03', '\x04',
                              '\x05', '\x06', '\x10', '\x11', '~',  '\xff'};
  std::vector<PlainLine> lines;
  for (char b : forbidden) {
    for (int k = 0; k < 20; ++k) {
      std::string line = "x";
      for (int r = 0; r < 6; ++r) line += std::string("ab") + b + b + "ab";
      lines.push_back(PlainLine{line + std::to_string(k), 0});
    }
  }
  const CompressOptions options{'~', true, true};
  const Compressed out = Compress(lines, options);
  ExpectSound(lines, options, out);
  EXPECT_LT(StoredDistinct(out.encoded), lines.size() * 40);  // "ab" still pays
}

TEST(CompressTest, CodeThatIsThePageBreakMarkStaysUnused) {
  const CompressOptions options{200, true, true};
  const Compressed out = Compress(Prose(200), options);
  EXPECT_TRUE(out.phrases[200 - 127].empty());
  for (const std::string& s : out.encoded) EXPECT_EQ(s.find('\xc8'), std::string::npos);
}

// Where eight blanks may become a tab. Phrases are off so that only tabs compress.
struct TabCase {
  const char* name;
  std::string text;
  std::string stored;
  std::size_t literalPrefix = 0;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class TabRule : public testing::TestWithParam<TabCase> {};

TEST_P(TabRule, TabOnlyWhereItDrawsAsEightBlanks) {
  const TabCase& c = GetParam();
  const std::vector<PlainLine> lines{PlainLine{c.text, c.literalPrefix}};
  const Compressed out = Compress(lines, CompressOptions{0, false, true});
  EXPECT_EQ(out.encoded[0], c.stored);
}

const std::string B8(8, ' ');
const std::string kB(1, kBoldOn), kb(1, kBoldOff), kI(1, kItalicOn), ki(1, kItalicOff), kU(1, kUnderlineOn),
    ku(1, kUnderlineOff);

INSTANTIATE_TEST_SUITE_P(
    Blanks, TabRule,
    testing::Values(TabCase{"normal_blanks", "a" + B8 + "b", "a\tb"}, TabCase{"line_start", B8 + "b", "\tb"},
                    TabCase{"sixteen_and_three", B8 + B8 + "   b", "\t\t   b"},
                    TabCase{"seven_are_not_enough", "a       b", "a       b"},
                    TabCase{"inside_bold", kB + "a" + B8 + "b" + kb, kB + "a" + B8 + "b" + kb},
                    TabCase{"inside_italic_and_underline", kI + B8 + "x" + ki + kU + B8 + "y" + ku,
                            kI + B8 + "x" + ki + kU + B8 + "y" + ku},
                    TabCase{"after_off_code", kB + "a" + kb + B8 + "b", kB + "a" + kb + "\tb"},
                    TabCase{"after_other_off_code", kB + "a" + ki + B8 + "b", kB + "a" + ki + "\tb"},
                    // At the right edge the row-full mark takes the attribute of what follows the
                    // blanks, and appears only if something does.
                    TabCase{"before_bold", "a" + B8 + kB + "b" + kb, "a" + B8 + kB + "b" + kb},
                    TabCase{"before_off_then_on", "a" + B8 + kb + kB + "b", "a" + B8 + kb + kB + "b"},
                    TabCase{"before_on_then_off", "a" + B8 + kB + kb + "b", "a\t" + kB + kb + "b"},
                    TabCase{"trailing", "a" + B8, "a" + B8},
                    TabCase{"trailing_then_codes", "a" + B8 + kB + kb, "a" + B8 + kB + kb},
                    TabCase{"form_feed_is_visible", "a" + B8 + "\f", "a\t\f"},
                    TabCase{"in_literal_prefix", "[X" + B8 + "]" + B8 + "x", "[X" + B8 + "]\tx", 11}),
    [](const testing::TestParamInfo<TabCase>& info) { return info.param.name; });

TEST(CompressTest, NoTabsWhenSwitchedOffOrWhenTheBlankIsThePageBreak) {
  const std::vector<PlainLine> lines{PlainLine{"a" + B8 + "b", 0}};
  EXPECT_EQ(Compress(lines, CompressOptions{0, false, false}).encoded[0], "a" + B8 + "b");
  EXPECT_EQ(Compress(lines, CompressOptions{' ', false, true}).encoded[0], "a" + B8 + "b");
}

TEST(CompressTest, PageBreakMarkIsZeroWidthForTheTabRule) {
  // A mark after the blanks is not something visible; a letter after it is.
  const std::vector<PlainLine> lines{PlainLine{"a" + B8 + "~", 0}, PlainLine{"a" + B8 + "~b", 0}};
  const Compressed out = Compress(lines, CompressOptions{'~', false, true});
  EXPECT_EQ(out.encoded[0], "a" + B8 + "~");
  EXPECT_EQ(out.encoded[1], "a\t~b");
}

// Hand-checked shortest encodings against a fixed table.
struct ParseCase {
  const char* name;
  std::string text;
  std::size_t shortest;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class OptimalParse : public testing::TestWithParam<ParseCase> {};

TEST_P(OptimalParse, IsTheShortest) {
  Table table;
  table[0] = "abc";   // code 127
  table[1] = "cdef";  // code 128
  table[2] = "  ";    // code 129
  table[3] = "ab";    // code 130
  table[4] = "bcd";   // code 131
  const ParseCase& c = GetParam();
  const std::string stored = EncodeLine(PlainLine{c.text, 0}, table, {});
  EXPECT_EQ(stored.size(), c.shortest) << c.text;
  EXPECT_EQ(ViewerText(stored, table), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptimalParse,
                         testing::Values(
                             // Taking the longest match first ("abc") would leave d, e, f literal: 4 bytes.
                             ParseCase{"not_greedy", "abcdef", 2},                          // "ab" + "cdef"
                             ParseCase{"overlap_chain", "abcdefabc", 3},                    // "ab" "cdef" "abc"
                             ParseCase{"nine_blanks", "x" + std::string(9, ' ') + "y", 4},  // x tab ' ' y
                             ParseCase{"ten_blanks", std::string(10, ' '), 2},              // tab "  "
                             ParseCase{"six_blanks", std::string(6, ' '), 3},               // three "  "
                             ParseCase{"no_match", "xyz", 3}),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(CompressTest, EncodeLineWithTheChosenTableGivesTheSameBytes) {
  const std::vector<PlainLine> lines = Prose(60);
  const Compressed out = Compress(lines, {});
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(EncodeLine(lines[k], out.phrases, {}).size(), out.encoded[k].size()) << k;
  }
}

TEST(CompressTest, RepetitiveTextShrinksByHalf) {
  const std::vector<PlainLine> lines = Prose(300);
  std::size_t source = 0;
  for (const PlainLine& p : lines) source += p.text.size() + 1;
  const Compressed out = Compress(lines, {});
  ExpectSound(lines, {}, out);
  EXPECT_LT(StoredDistinct(out.encoded), source / 2);
  // A second run chooses the same table: builds are reproducible.
  const Compressed again = Compress(lines, {});
  EXPECT_EQ(again.phrases, out.phrases);
  EXPECT_EQ(again.encoded, out.encoded);
}

TEST(CompressTest, NothingToCompress) {
  EXPECT_TRUE(Compress({}, {}).encoded.empty());
  const std::vector<PlainLine> lines = Lines({"", "", "x"});
  const Compressed out = Compress(lines, {});
  ExpectSound(lines, {}, out);
  for (const std::string& p : out.phrases) EXPECT_TRUE(p.empty());
  EXPECT_EQ(out.encoded, (std::vector<std::string>{"", "", "x"}));
}

}  // namespace
}  // namespace lectern::bind
