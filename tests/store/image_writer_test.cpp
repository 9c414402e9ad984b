// Image layout as the writer lays it out: header offsets, filler, block filling, sharing
// and the errors for documents that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/image.h"
#include "store/image_writer.h"
#include "store/line_decoder.h"

namespace lectern::image {
namespace {

// Builds images from small specs and compares the bytes with offsets and sizes worked out by hand,
// then reads them back through Manuscript and LineText. An image holds a header, two text blocks
// of 64,512 bytes and a phrase table. Lines go into block A in order until one does not fit, and
// from there on into block B, where the backdrop lines follow; a line's stored start counts from
// its own block. Equal lines and line tails can share bytes, which is why some tests turn sharing
// off to make the sizes predictable.
constexpr std::size_t kA = 36960;          // block A in the image
constexpr std::size_t kB = 36960 + 64512;  // block B
// The table has 128 entries of 7 bytes, a length and six characters, which brings the image to
// 165984 + 896 = 166880 bytes.
constexpr std::size_t kPhrases = kB + 64512;

// Words are stored low byte first; the bytes are widened to int before the shift, so nothing is
// lost.
int Word(const std::vector<std::uint8_t>& image, std::size_t offset) { return image[offset] | image[offset + 1] << 8; }
// A stored string is a length byte followed by its characters. The length is used as it stands, so
// this is for entries that were filled in, not for unused ones.
std::string Str(const std::vector<std::uint8_t>& image, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(image.data()) + offset + 1, image[offset]);
}

std::vector<std::uint8_t> MustBuild(const ImageSpec& spec) {
  BuildResult r = BuildImage(spec);
  // The message is evaluated just when the expectation fails, so a successful build does not touch
  // the empty error.
  EXPECT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.image.size(), r.error ? 0u : 166880u);
  return r.image;
}

TEST(BuildImage, WritesEveryHeaderFieldAtItsOffset) {
  ImageSpec spec;
  spec.indent = 4;
  spec.schemeNumber = 7;
  spec.customBarAttr = 0x11;
  spec.customNormalAttr = 0x12;
  spec.customBoldAttr = 0x13;
  spec.customItalicAttr = 0x14;
  spec.customUnderlineAttr = 0x15;
  spec.menuScreenAttr = 0x16;
  spec.menuSelectAttr = 0x17;
  spec.shortTitle = "Short";
  spec.titleLines = {"First title", "Second"};
  spec.menuStyle = 23;
  spec.sectionTitles = {"Intro", "Usage"};
  spec.lines = {"one", "two", "three"};
  spec.sectionStarts = {1, 2, 3};
  spec.phraseCoding = true;
  spec.phrases[0] = "abc";
  spec.phrases[127] = "sixsix";
  spec.infoLines = {"info one", "info two"};
  spec.outputPermission = 1;
  spec.pageBreakChar = 2;
  spec.backdropFlag = true;
  spec.backdropLines = {"backdrop"};
  std::vector<std::uint8_t> img = MustBuild(spec);

  EXPECT_EQ(img[0], 2);
  EXPECT_EQ(img[1], 4);
  EXPECT_EQ(img[2], 7);
  // The seven attributes lie side by side from offset 3, and each has its own value, so two of
  // them swapped would show.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(img[3 + i], 0x11 + i);
  EXPECT_EQ(Str(img, 0x0A), "Short");
  EXPECT_EQ(img[0x29], 2);
  EXPECT_EQ(Str(img, 0x2A), "First title");
  EXPECT_EQ(Str(img, 0x53), "Second");
  EXPECT_EQ(img[0xA5], 23);
  EXPECT_EQ(img[0xA6], 2);
  EXPECT_EQ(Str(img, 0xA7), "Intro");
  EXPECT_EQ(Str(img, 0xA7 + 41), "Usage");
  // This word is the number of the last line in block A; the one after it is the total with
  // backdrop lines, while 0x9AD holds the count without them.
  EXPECT_EQ(Word(img, 0x99F), 3);  // all three lines in block A
  EXPECT_EQ(Word(img, 0x9A1), 4);  // block B holds the backdrop line 4
  for (std::size_t i = 0x9A3; i < 0x9AD; ++i) EXPECT_EQ(img[i], 0) << i;
  EXPECT_EQ(Word(img, 0x9AD), 3);
  // Start of the table of line starts, one word a line. Each start is the sum of the lengths
  // before it with their line ends: 0, 4 for "one" and 8 for "two".
  EXPECT_EQ(Word(img, 0x9AF), 0);
  EXPECT_EQ(Word(img, 0x9B1), 4);
  EXPECT_EQ(Word(img, 0x9B3), 8);
  EXPECT_EQ(Word(img, 0x9B5), 0);  // backdrop line at offset 0 of block B
  EXPECT_EQ(img[0x8CEF], 3);
  EXPECT_EQ(Word(img, 0x8CF0), 1);
  EXPECT_EQ(Word(img, 0x8CF4), 3);
  EXPECT_EQ(img[0x8E08], 1);
  EXPECT_EQ(img[0x8E09], 2);
  EXPECT_EQ(Str(img, 0x8E0A), "info one");
  EXPECT_EQ(Str(img, 0x8E0A + 59), "info two");
  EXPECT_EQ(img[0x9058], 1);
  EXPECT_EQ(img[0x9059], 2);
  EXPECT_EQ(img[0x905A], 1);
  EXPECT_EQ(img[0x905B], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[kA]), 14), "one\rtwo\rthree\r");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[kB]), 9), "backdrop\r");
  EXPECT_EQ(img[kPhrases], 3);
  // The rest of a used phrase entry is zeros, unlike the tails of the titles.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[kPhrases + 1]), 6), std::string("abc\0\0\0", 6));
  EXPECT_EQ(Str(img, kPhrases + 127 * 7), "sixsix");
  EXPECT_EQ(img[kPhrases + 7], 0);  // an empty phrase

  // Unused bytes: string tails, unused entries and padding carry 0x49.
  std::vector<std::size_t> filled = {0x0A + 6,
                                     0x0A + 30,
                                     0x53 + 7,
                                     0x7C,
                                     0x7C + 40,
                                     0xA7 + 41 * 2,
                                     0xA7 + 41 * 55 + 40,
                                     0x9B7,
                                     0x9AD + 2 * 16800 + 1,
                                     0x8CF6,
                                     0x8E07,
                                     0x8E0A + 59 * 2,
                                     0x9057,
                                     0x905C,
                                     0x905F,
                                     kA - 1};
  // The offsets are edges: the first byte behind a used string or entry, and the last byte of a
  // table or gap, such as 0x8CEE, the end of the 16,800 line starts.
  for (std::size_t offset : filled) EXPECT_EQ(img[offset], 0x49) << std::hex << offset;

  // The view reads back what was written.
  Manuscript m(img.data());
  EXPECT_EQ(m.TitleLine(2), "Second");
  EXPECT_EQ(m.SectionTitle(2), "Usage");
  // The length byte read here is the filler 0x49, 73, which is more than an entry's 40 characters.
  EXPECT_EQ(m.SectionTitle(3).size(), 40u);  // an unused entry's filler length is clamped
  EXPECT_EQ(m.InfoLine(2), "info two");
  // Phrases are asked for by their code in the text, and codes start at 127, so 127 is phrases[0].
  EXPECT_EQ(m.Phrase(127), "abc");
  EXPECT_EQ(m.SectionStart(3), 3);
  // Each entry is 41 bytes, so writing more than 40 characters would run over the length of title
  // 2; the title is cut instead. This changes img itself, which the view points into.
  m.SetSectionTitle(1, std::string(50, 'x'));
  EXPECT_EQ(m.SectionTitle(1), std::string(40, 'x'));
  EXPECT_EQ(m.SectionTitle(2), "Usage");
}

// Lines of 99 bytes take 100 with their line end: 645 fill 64,500 of a block's 64,512.
std::string Hundred(int k) {
  // All results have the same length and start with their number, so two different ones are
  // neither equal nor the tail of each other and cannot share bytes.
  std::string s = std::to_string(k);
  return s + std::string(99 - s.size(), '.');
}

TEST(BuildImage, FillsBlockAAsFarAsItGoesThenB) {
  ImageSpec spec;
  spec.shareLines = false;
  for (int k = 1; k <= 645; ++k) spec.lines.push_back(Hundred(k));
  spec.lines.push_back(std::string(20, 'b'));  // 21 bytes: not into A's last 12
  spec.lines.push_back("tiny");                // would fit A, but lines stay in order
  spec.lines.push_back("");
  std::vector<std::uint8_t> img = MustBuild(spec);
  Manuscript m(img.data());
  EXPECT_EQ(m.SplitLine(), 645);
  EXPECT_EQ(m.LineCount(), 648);
  EXPECT_EQ(Word(img, 0x9A1), 648);
  // 644 lines of 100 bytes come before it; the next line's start is 0 again because it is counted
  // from block B.
  EXPECT_EQ(m.LineStart(645), 64400u);
  EXPECT_EQ(m.LineStart(646), 0u);
  EXPECT_EQ(m.LineStart(647), 21u);
  EXPECT_EQ(m.LineStart(648), 26u);
  EXPECT_EQ(m.SelectBlock(645).bytes, img.data() + kA);
  EXPECT_EQ(m.SelectBlock(646).bytes, img.data() + kB);
  for (std::size_t i = 64500; i < 64512; ++i) EXPECT_EQ(img[kA + i], ' ') << i;
  // ASSERT stops at the first wrong byte, where EXPECT could report tens of thousands.
  for (std::size_t i = 27; i < 64512; ++i) ASSERT_EQ(img[kB + i], ' ') << i;
  EXPECT_EQ(img[kB + 26], 13);  // the empty line is a single 13
  EXPECT_EQ(LineText(m, 645, 648, Styles::kKeep).text, Hundred(645));
  EXPECT_EQ(LineText(m, 646, 648, Styles::kKeep).text, std::string(20, 'b'));
}

TEST(BuildImage, SharesEqualLinesAndTailsWithinABlock) {
  ImageSpec spec;
  spec.lines = {"", "the end", "end", "", "the end", "ne end", "end"};
  spec.backdropLines = {"end", "menu"};
  std::vector<std::uint8_t> img = MustBuild(spec);
  Manuscript m(img.data());
  const std::size_t n = spec.lines.size(), total = n + 2;
  EXPECT_EQ(m.SplitLine(), n);
  // "the end" covers "end" and the empty lines; "ne end" and "the end" share nothing.
  EXPECT_EQ(m.LineStart(2), m.LineStart(5));
  // "end" begins 4 bytes into "the end", after "the ", and uses the same line end.
  EXPECT_EQ(m.LineStart(3), m.LineStart(2) + 4);
  EXPECT_EQ(m.LineStart(7), m.LineStart(3));
  EXPECT_EQ(img[kA + m.LineStart(1)], 13);
  // Block A stores two texts for its seven lines. "end" is stored once more for the backdrop,
  // since block B cannot use block A's bytes.
  EXPECT_EQ(BuildImage(spec).storedBytes, 8u + 7u + 4u + 5u);  // A: "the end", "ne end"; B: "end", "menu"
  for (std::size_t k = 1; k <= n; ++k) EXPECT_EQ(LineText(m, k, n, Styles::kKeep).text, spec.lines[k - 1]) << k;
  EXPECT_EQ(LineText(m, n + 1, total, Styles::kKeep).text, "end");
  EXPECT_EQ(LineText(m, n + 2, total, Styles::kKeep).text, "menu");

  // A shorter line seen first is taken over by the longer one that ends with it.
  spec = ImageSpec{};
  spec.lines = {"cat", "concat", "at", "t"};
  // "concat" with its line end is 7 bytes and the other three lines are its tails, although "cat"
  // came first. Unshared they take 16.
  EXPECT_EQ(BuildImage(spec).storedBytes, 7u);
  EXPECT_EQ(StoredBytes(spec.lines, true), 7u);
  EXPECT_EQ(StoredBytes(spec.lines, false), 4u + 7u + 3u + 2u);
  img = MustBuild(spec);
  // The new image replaces the buffer that m points into, so a new view is needed.
  Manuscript m2(img.data());
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(LineText(m2, k, 4, Styles::kKeep).text, spec.lines[k - 1]) << k;
}

TEST(BuildImage, BlockBNeverPointsIntoBlockA) {
  ImageSpec spec;
  for (int k = 1; k <= 645; ++k) spec.lines.push_back(Hundred(k));
  spec.lines.push_back(std::string(40, 'z'));
  spec.lines.push_back(Hundred(3));  // in block A too
  spec.lines.push_back("");
  std::vector<std::uint8_t> img = MustBuild(spec);
  Manuscript m(img.data());
  ASSERT_EQ(m.SplitLine(), 645);
  EXPECT_EQ(m.LineStart(646), 0u);
  // "z" forty times and its line end take 41 bytes. Hundred(3) is stored again behind them, since
  // a start holds no block and the line number alone decides which block it refers to.
  EXPECT_EQ(m.LineStart(647), 41u);
  EXPECT_EQ(LineText(m, 647, 648, Styles::kKeep).text, Hundred(3));
  EXPECT_EQ(LineText(m, 648, 648, Styles::kKeep).text, "");
  // The empty line adds nothing, as it points at a line end already in block B.
  EXPECT_EQ(BuildImage(spec).storedBytes, 64500u + 41u + 100u);
}

TEST(BuildImage, DocumentTooLargeSaysByHowMuch) {
  ImageSpec spec;
  spec.shareLines = false;
  // Twice 645 lines fill both blocks up to their last 12 bytes, so the 51 bytes of the next line
  // are 51 - 12 = 39 too many.
  for (int k = 1; k <= 1290; ++k) spec.lines.push_back(Hundred(k));
  spec.lines.push_back(std::string(50, 'x'));  // B: 64,500 + 51 = 39 over
  BuildResult r = BuildImage(spec);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("needs 39 bytes more"), std::string::npos) << r.error->message;
  EXPECT_TRUE(r.image.empty());
  spec.lines.pop_back();
  EXPECT_FALSE(BuildImage(spec).error);
  spec.backdropLines = {std::string(50, 'x')};  // backdrop lines count against block B
  ASSERT_TRUE(BuildImage(spec).error);
}

TEST(BuildImage, RejectsSpecsOverTheLimits) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(ImageSpec&);
    const char* message;
  };
  const Case cases[] = {
      {"no lines", [](ImageSpec& s) { s.lines.clear(); }, "no lines"},
      {"lines", [](ImageSpec& s) { s.lines.assign(16801, "x"); }, "16801, the most is 16800 (1 over)"},
      {"lines with backdrop",
       [](ImageSpec& s) {
         // Either count is within its own limit; together they need one more line start than the
         // table has.
         s.lines.assign(16799, "x");
         s.backdropLines.assign(2, "b");
       },
       "16801, the most is 16800 (1 over)"},
      {"backdrop lines", [](ImageSpec& s) { s.backdropLines.assign(256, "b"); },
       "backdrop lines: 256, the most is 255"},
      {"short title", [](ImageSpec& s) { s.shortTitle.assign(31, 't'); },
       "short title is 31 characters long, the most is 30"},
      {"title lines", [](ImageSpec& s) { s.titleLines.assign(4, "t"); }, "title lines: 4, the most is 3"},
      {"title line",
       [](ImageSpec& s) {
         s.titleLines = {"a", std::string(41, 't')};
       },
       "title line 2 is 41"},
      {"section titles",
       [](ImageSpec& s) {
         // Sixty lines make room for 57 valid starts, and 57 sections are allowed, so the number
         // of titles is the one limit broken.
         s.lines.assign(60, "x");
         for (int k = 1; k <= 57; ++k) {
           s.sectionStarts.push_back(k);
           s.sectionTitles.push_back("t");
         }
       },
       "section titles: 57, the most is 56"},
      {"section title",
       [](ImageSpec& s) {
         s.sectionStarts = {1};
         s.sectionTitles = {std::string(41, 't')};
       },
       "section title 1 is 41"},
      {"sections",
       [](ImageSpec& s) {
         // 200 lines keep the 141 starts inside the text, so the error must be about the number of
         // sections.
         s.lines.assign(200, "x");
         for (int k = 1; k <= 141; ++k) s.sectionStarts.push_back(k);
       },
       "sections: 141, the most is 140"},
      {"titles without sections", [](ImageSpec& s) { s.sectionTitles = {"a"}; },
       "more section titles (1) than sections (0)"},
      {"start past the end",
       [](ImageSpec& s) {
         s.sectionStarts = {1, 5};
       },
       "section 2 starts at line 5, outside lines 1 to 3"},
      {"starts out of order",
       [](ImageSpec& s) {
         // Starts must rise strictly; a repeated start is refused as well as a falling one.
         s.sectionStarts = {2, 2};
       },
       "section 2 starts at line 2, not after section 1"},
      {"info lines", [](ImageSpec& s) { s.infoLines.assign(11, "i"); }, "information lines: 11, the most is 10"},
      {"info line", [](ImageSpec& s) { s.infoLines = {std::string(59, 'i')}; }, "information line 1 is 59"},
      {"phrase", [](ImageSpec& s) { s.phrases[1] = "seven!!"; }, "phrase for code 128 is 7"},
      {"line end inside a line", [](ImageSpec& s) { s.lines[1] = "a\rb"; }, "line 2 holds a line end"},
  };
  for (const Case& c : cases) {
    // Each case starts from a sound three-line spec, so the error comes from its own change.
    ImageSpec spec;
    spec.lines = {"a", "b", "c"};
    c.change(spec);
    BuildResult r = BuildImage(spec);
    // ASSERT, because the next check reads the message through error, which must not be empty.
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_NE(r.error->message.find(c.message), std::string::npos) << c.name << ": " << r.error->message;
    EXPECT_TRUE(r.image.empty()) << c.name;
  }
}

TEST(StoredBytes, FillsAsManyBlocksAsTheLinesNeed) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 2000; ++k) lines.push_back(Hundred(k));
  // At 645 lines a block, 2000 lines fill three blocks and put 65 in a fourth. StoredBytes is thus
  // not held to the two blocks of an image.
  EXPECT_EQ(StoredBytes(lines, true), 200000u);
  lines.push_back(Hundred(1));  // block 4 can't point into block 1
  EXPECT_EQ(StoredBytes(lines, true), 200100u);
  // This text is already in block 4, where the line goes, so it shares those bytes and the sum
  // stays the same.
  lines.push_back(Hundred(2000));
  EXPECT_EQ(StoredBytes(lines, true), 200100u);
}

}  // namespace
}  // namespace lectern::image
