// The dump: an image written back as source binds to the same image, and an image the
// binder would not have written still dumps to a source that shows the same.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/dump.h"
#include "bind/runs.h"
#include "bind_helpers.h"

namespace lectern::bind {
namespace {

using namespace std::string_literals;
using testing::MustBind;
using testing::ReadBack;

// Every kind of line and setting the source format has.
const char* const kEverything =
    "@@title Everything \u2550\n"
    "@@title-line  One\n"
    "@@title-line Two\n"
    "@@info Info \u00e9\n"
    "@@scheme 5\n"
    "@@custom-scheme bar=0x1F normal=0x17 bold=0x1E italic=0x1A underline=0x1B\n"
    "@@menu-style 37\n"
    "@@menu-colours screen=0x2F select=0x4F\n"
    "@@output none\n"
    "before sections\n"
    "@@section First\n"
    "{b}bold{/b}, {i}italic{/i}, {u}under{/u} and {{b} literal\n"
    "-C-screen only\n"
    "[X -S :prog a b]Launch\n"
    "{-}-C- literal\n"
    "{-}[X literal {b}styled{/b}\n"
    "@@@section as text\n"
    "@@@@ three\n"
    "\u263a at the start\n"
    "\u2665 glyphs \u25ba\n"
    "form{ff}feed and {page}break\n"
    "eight        blanks and ============================================\n"
    "caf\u00e9 \u250c\u2500\u2500\u2510\n"
    "@@section Second\n"
    "@@art\n"
    "\x1b[1;31;44mred on blue\x1b[0m plain \x1b[5;30;47mx\n"
    "@@@@ in art\n"
    "@@end\n"
    "@@section\n"
    "untitled\n"
    "@@backdrop\n"
    "\u2554\u2550\u2550\u2557\n"
    "@@art\n"
    "\x1b[32mgreen\n"
    "@@end\n"
    "@@end\n";

TEST(Dump, BindsBackToTheSameImage) {
  BindOutput first = MustBind(kEverything);
  ASSERT_FALSE(first.image.empty());
  EXPECT_EQ(ImageFault(first.image), std::nullopt);
  std::string dumped = DumpSource(first.image);
  BindOutput second = MustBind(dumped);
  ASSERT_FALSE(second.image.empty()) << dumped;
  EXPECT_TRUE(first.image == second.image) << dumped;
  EXPECT_EQ(DumpSource(second.image), dumped);
  EXPECT_NE(dumped.find("{-}-C- literal"), std::string::npos);
  EXPECT_NE(dumped.find("@@@section as text"), std::string::npos);
  EXPECT_NE(dumped.find("{{b} literal"), std::string::npos);
  EXPECT_NE(dumped.find("@@art\n\x1b[0;91;44mred on blue"), std::string::npos) << dumped;

  // The guide (a Markdown book) too.
  std::ifstream in(LECTERN_SOURCE_DIR "/image/guide.md", std::ios::binary);
  std::ostringstream guide;
  guide << in.rdbuf();
  ParseOptions markdown;
  markdown.format = ParseOptions::Format::kMarkdown;
  first = MustBind(guide.str(), markdown);
  EXPECT_EQ(ImageFault(first.image), std::nullopt);
  second = MustBind(DumpSource(first.image));
  EXPECT_TRUE(first.image == second.image);
}

TEST(Dump, RefusesAHeaderNoManuscriptHas) {
  // Four lines, all in block A, three sections of which two are titled, one backdrop line.
  BindOutput sound = MustBind(
      "@@title T\n@@title-line one\n@@title-line two\n@@info i\n@@section A\na\n@@section B\nb\n@@section\nc\nd\n"
      "@@backdrop\nbd\n@@end\n");
  ASSERT_EQ(ImageFault(sound.image), std::nullopt);
  ASSERT_EQ(image::Manuscript(sound.image.data()).SplitLine(), 4);
  using image::kLineIndexBase, image::kSectionStartBase;
  struct Case {
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // written over the sound image
    std::string fault;
  };
  const std::vector<Case> cases = {
      {{{image::kLineCount, 0xFF}, {image::kLineCount + 1, 0xFF}}, "line count 65535, the most is 16,800"},
      {{{image::kLineCount, 0}}, "line count 0, the least is 1"},
      {{{image::kLineCount, 0x3C}, {image::kLineCount + 1, 0x41}, {image::kBackdropLineCount, 200}},
       "16700 lines and 200 backdrop lines make 16900, the most is 16,800"},
      {{{image::kSplitLine, 0}}, "block A ends at line 0, outside lines 1 to 4"},
      {{{image::kSplitLine, 5}}, "block A ends at line 5, outside lines 1 to 4"},
      {{{image::kShortTitle, 31}}, "short title length 31, the most is 30"},
      {{{image::kTitleLineCount, 4}}, "title line count 4, the most is 3"},
      {{{image::kTitleLines + 41, 41}}, "title line 2 length 41, the most is 40"},
      {{{image::kTitleLineCount, 3}}, "title line 3 length 73, the most is 40"},  // the unused entry's filler
      {{{image::kInfoLineCount, 11}}, "information line count 11, the most is 10"},
      {{{image::kInfoLines, 59}}, "information line 1 length 59, the most is 58"},
      {{{image::kSectionCount, 141}}, "section count 141, the most is 140"},
      {{{image::kSectionTitleCount, 57}}, "section title count 57, the most is 56"},
      {{{image::kSectionTitleCount, 4}}, "4 section titles but 3 sections"},
      {{{image::kSectionTitles + 41, 41}}, "section title 2 length 41, the most is 40"},
      {{{kSectionStartBase + 2, 0}}, "section 1 starts at line 0, outside lines 1 to 4"},
      {{{kSectionStartBase + 6, 5}}, "section 3 starts at line 5, outside lines 1 to 4"},
      {{{kSectionStartBase + 4, 1}}, "section 2 starts at line 1, not after section 1 (line 1)"},
      {{{image::kPhraseTableOffset + 7 * 3, 7}}, "phrase for code 130 length 7, the most is 6"},
      {{{kLineIndexBase + 4, 0x00}, {kLineIndexBase + 5, 0xFC}},
       "line 2 starts at offset 64512 of block A, with no line end after it in the block"},
      {{{kLineIndexBase + 10, 0x00}, {kLineIndexBase + 11, 0xFA}},
       "backdrop line 1 starts at offset 64000 of block B, with no line end after it in the block"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = sound.image;
    for (auto [offset, value] : c.bytes) bytes[offset] = value;
    EXPECT_EQ(ImageFault(bytes).value_or("sound"), c.fault);
  }
  // A block's last line end counts wherever it lies: at the block's very last byte, or
  // nowhere when the block holds none.
  std::vector<std::uint8_t> bare = sound.image;
  std::fill_n(bare.begin() + image::kBlockBOffset, image::kBlockSize, 0);
  EXPECT_EQ(ImageFault(bare).value_or("sound"),
            "backdrop line 1 starts at offset 0 of block B, with no line end after it in the block");
  bare[image::kBlockBOffset + image::kBlockSize - 1] = image::kLineEnd;
  EXPECT_EQ(ImageFault(bare), std::nullopt);
  // Backdrop lines are only there when the flag says so.
  std::vector<std::uint8_t> unflagged = sound.image;
  unflagged[image::kBackdropFlag] = 0;
  unflagged[kLineIndexBase + 11] = 0xFA;
  EXPECT_EQ(ImageFault(unflagged), std::nullopt);
}

TEST(Dump, HeaderValuesNoSourceGivesDumpToWhatTheViewerShows) {
  // The viewer takes a scheme above 18 for 18, and any code for the page break, even a blank.
  image::ImageSpec spec;
  spec.shortTitle = "t";
  spec.schemeNumber = 40;
  spec.pageBreakChar = ' ';
  spec.lines = {"a b"};
  image::BuildResult built = image::BuildImage(spec);
  ASSERT_FALSE(built.error);
  std::string dumped = DumpSource(built.image);
  EXPECT_EQ(dumped, "@@title t\n@@scheme 18\n@@phrases off\na{page}b\n");
  BindOutput back = MustBind(dumped);
  ASSERT_FALSE(back.image.empty());
  EXPECT_EQ(image::Manuscript(back.image.data()).SchemeNumber(), 18);
}

TEST(Dump, PlainTextDumpsAsItWas) {
  ParseOptions options;
  options.defaultTitle = "notes";
  std::string text = "A plain file\n\n    indented, with trailing blanks   \n{x} and ${y}\n";
  BindOutput out = MustBind(text, options);
  EXPECT_EQ(DumpSource(out.image), "@@title notes\n" + text);
}

TEST(Dump, ForeignStyleCodesDumpToWhatTheViewerShows) {
  // Style sequences no source gives: an "on" over another, an "off" with nothing on, a
  // style left on at the line end, the wrong "off", a leading bold-off before a marker.
  image::ImageSpec spec;
  spec.phraseCoding = true;
  spec.lines = {"\006a\020b\005c", "\x05x\x04y", "\x03open", "\006b\021c", "\x05-C-kept", "x\033y"};
  image::BuildResult built = image::BuildImage(spec);
  ASSERT_FALSE(built.error);
  std::string dumped = DumpSource(built.image);
  BindOutput back = MustBind(dumped);
  ASSERT_FALSE(back.image.empty()) << dumped;
  image::Manuscript a(built.image.data()), b(back.image.data());
  ASSERT_EQ(a.LineCount(), b.LineCount());
  for (int k = 1; k <= a.LineCount(); ++k) {
    image::LineTextResult ra = image::LineText(a, k, a.LineCount(), image::Styles::kDrop);
    image::LineTextResult rb = image::LineText(b, k, b.LineCount(), image::Styles::kDrop);
    EXPECT_EQ(ra.text, rb.text) << k;
  }
  EXPECT_NE(dumped.find("{b}a{/b}{i}b{/i}c"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("{u}open{/u}"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("{-}-C-kept"), std::string::npos) << dumped;
}

TEST(Dump, DamagedImagesDumpToASourceThatBinds) {
  // Run lines that draw 63,750 cells each, and a line count beyond the index: the dump
  // keeps what a source can hold, 255 characters a line and 16,800 lines.
  std::string runs(1, static_cast<char>(image::kAttributeRunLine));
  for (int i = 0; i < 250; ++i) runs += "\x1e" + std::string(1, static_cast<char>('a' + i % 26)) + "\xff";
  image::ImageSpec spec;
  spec.lines.assign(20, runs);
  image::BuildResult built = image::BuildImage(spec);
  ASSERT_FALSE(built.error);
  built.image[image::kLineCount] = 0xFF;
  built.image[image::kLineCount + 1] = 0xFF;
  BindOutput back = MustBind(DumpSource(built.image));
  ASSERT_FALSE(back.image.empty());
  image::Manuscript a(built.image.data()), b(back.image.data());
  EXPECT_EQ(b.LineCount(), image::kMaxLines);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(ReadRunLine(b, k, 0x07), ReadRunLine(a, k, 0x07, 255)) << k;
}

}  // namespace
}  // namespace lectern::bind
