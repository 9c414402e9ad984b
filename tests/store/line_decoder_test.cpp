// The line decoder on stored bytes, including bytes no sound build writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/image.h"
#include "store/image_writer.h"
#include "store/line_decoder.h"

namespace lectern::image {
namespace {

using namespace std::string_literals;

struct Built {
  std::vector<std::uint8_t> bytes;
  Manuscript view() { return Manuscript(bytes.data()); }
};

Built Build(std::vector<std::string> lines, bool phraseCoding = true) {
  ImageSpec spec;
  spec.lines = std::move(lines);
  spec.phraseCoding = phraseCoding;
  spec.phrases[0] = "the ";      // code 127
  spec.phrases[1] = "ing";       // code 128
  spec.phrases[127] = "xyzzy!";  // code 254
  BuildResult r = BuildImage(spec);
  EXPECT_FALSE(r.error) << r.error->message;
  return Built{std::move(r.image)};
}

std::string Text(Built& image, int line, Styles styles = Styles::kKeep) {
  Manuscript m = image.view();
  return LineText(m, line, m.LineCount(), styles).text.str();
}

TEST(LineText, DecodesEachKindOfLine) {
  struct Case {
    const char* name;
    std::string stored;
    std::string text;
    bool runLine;
  };
  const std::vector<Case> cases = {
      {"character run", "\0-\x28"s, std::string(40, '-'), true},
      {"attribute run with escaped tab",
       "\x1b\x1e\0\0"s
       "1\x05"s,
       "     ", true},
      {"escape 0,0,7 is 0",
       "\0\0\0"s
       "7\x03"s,
       "   ", true},
      {"escaped counts",
       "\x1b\x07*\0\0"s
       "2\x07+\0\0"s
       "4"s,
       std::string(10, '*') + std::string(26, '+'), true},
      {"escaped 13 and 27 as characters",
       "\x1b\x07\0\0"s
       "3\x02\x07\0\0"s
       "5\x01"s,
       "   ", true},
      {"zero before non-zero is a value", "\x1b\0A\x02"s, "AA", true},
      {"several runs keep their order",
       "\0a\x02"s
       "b\x03"s,
       "aabbb", true},
      {"empty plain line", "", "", false},
      {"tab anywhere is eight spaces", "a\tb", "a        b", false},
      {"phrases expand", "\177cat s\x80"s, "the cat sing", false},
      {"code 255 is a character", "\xff\xfe", "\xffxyzzy!", false},
      {"style codes kept", "\006b\x05\x10i\x11\x03u\x04", "\006b\x05\x10i\x11\x03u\x04", false},
      {"form feed, markers and page-break codes stay", "-C-\x0c[X a]\x02", "-C-\x0c[X a]\x02", false},
      {"raw line shows phrase codes as characters", "\x01\x7f\x80\xfe", "\x7f\x80\xfe", false},
  };
  Built image = [&] {
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.stored);
    return Build(lines);
  }();
  Manuscript m = image.view();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    LineTextResult r = LineText(m, static_cast<int>(k + 1), m.LineCount(), Styles::kKeep);
    EXPECT_EQ(r.text.str(), cases[k].text) << cases[k].name;
    EXPECT_EQ(r.isRunLine, cases[k].runLine) << cases[k].name;
  }
}

TEST(LineText, DropsStyleCodesOnRequest) {
  Built image = Build({"\006bold\x05 \x10it\x11 \x03un\x04"});
  EXPECT_EQ(Text(image, 1, Styles::kDrop), "bold it un");
}

TEST(LineText, PhraseCodingOffMakesEveryCodeACharacter) {
  Built image = Build({"\x01\x7f\x80", "\x7f\xfe"}, /*phraseCoding=*/false);
  EXPECT_EQ(Text(image, 1), "\x01\x7f\x80");
  EXPECT_EQ(Text(image, 2), "\x7f\xfe");
}

TEST(LineText, CutsAt255Characters) {
  std::string plain(300, 'a');
  Built image = Build({plain, std::string(40, '\t'), "\0z\xff\0z\xff"s, std::string(60, '\x7f')});
  EXPECT_EQ(Text(image, 1), std::string(255, 'a'));
  EXPECT_EQ(Text(image, 2), std::string(255, ' '));
  EXPECT_EQ(Text(image, 3), std::string(255, 'z'));
  std::string phrases;
  for (int i = 0; i < 60; ++i) phrases += "the ";
  EXPECT_EQ(Text(image, 4), phrases.substr(0, 255));
}

TEST(LineText, LinesOutsideTheDocumentAreEmpty) {
  Built image = Build({"one", "two"});
  Manuscript m = image.view();
  for (int line : {0, -1, 3, 16800, 40000}) {
    LineTextResult r = LineText(m, line, 2, Styles::kKeep);
    EXPECT_TRUE(r.text.empty()) << line;
    EXPECT_FALSE(r.isRunLine) << line;
  }
  // A backdrop line is reached only when the caller counts it.
  EXPECT_EQ(LineText(m, 2, 1, Styles::kKeep).text, "");
}

TEST(LineText, IntoAKeptBufferGivesWhatLineTextGives) {
  // One buffer for every line, longest first, as a find uses it: nothing of a longer
  // line may stay behind in a shorter one.
  Built image = Build({std::string(300, 'a'), "\177cat s\x80"s, "\0-\x28"s, "a\tb", "\006bold\x05", "", "\x01\x7f"s});
  Manuscript m = image.view();
  for (Styles styles : {Styles::kKeep, Styles::kDrop}) {
    ShortString text("left over from before");
    for (int line = 0; line <= m.LineCount() + 1; ++line) {
      const LineTextResult expected = LineText(m, line, m.LineCount(), styles);
      EXPECT_EQ(LineTextInto(m, line, m.LineCount(), styles, text), expected.isRunLine) << line;
      EXPECT_EQ(text.str(), expected.text.str()) << line;
    }
  }
}

TEST(ReadRun, RunCutByLineEndKeepsPreviousValues) {
  // Attribute run: one full run, then a run with only its attribute before the end.
  Built image = Build({"\x1b\036a\x02\x4f"s, "\0b"s, "\x1b\x1e\0\0"s});
  Manuscript m = image.view();

  Manuscript::Block block = m.SelectBlock(1);
  std::size_t pos = m.LineStart(1) + 1;
  image::Run run;
  ReadRun(block, pos, LineKind::kAttributeRun, 0x07, run);
  EXPECT_EQ(run.attr, 0x1E);
  EXPECT_EQ(run.ch, 'a');
  EXPECT_EQ(run.count, 2);
  ReadRun(block, pos, LineKind::kAttributeRun, 0x07, run);
  EXPECT_EQ(run.attr, 0x4F);
  EXPECT_EQ(run.ch, 'a');
  EXPECT_EQ(run.count, 2);
  EXPECT_EQ(block.At(pos), kLineEnd);
  std::size_t end = pos;
  ReadRun(block, pos, LineKind::kAttributeRun, 0x07, run);
  EXPECT_EQ(pos, end);

  // Character run: character present, count missing.
  block = m.SelectBlock(2);
  pos = m.LineStart(2) + 1;
  run = image::Run{};
  ReadRun(block, pos, LineKind::kCharacterRun, 0x17, run);
  EXPECT_EQ(run.attr, 0x17);
  EXPECT_EQ(run.ch, 'b');
  EXPECT_EQ(run.count, 0);
  EXPECT_EQ(block.At(pos), kLineEnd);

  // An escape whose selector is the line end must not swallow it.
  block = m.SelectBlock(3);
  pos = m.LineStart(3) + 1;
  run = image::Run{};
  run.ch = 'q';
  ReadRun(block, pos, LineKind::kAttributeRun, 0x07, run);
  EXPECT_EQ(run.ch, 0);
  EXPECT_EQ(block.At(pos), kLineEnd);
  EXPECT_EQ(LineText(m, 3, 3, Styles::kKeep).text, "");
}

TEST(LineText, StaysInsideTheImageWhateverTheBytes) {
  // An image whose index points at the last bytes of a block, with no line end.
  Built image = Build({"x", "y"});
  std::vector<std::uint8_t>& b = image.bytes;
  b[kSplitLine] = 1;
  b[kSplitLine + 1] = 0;
  b[kLineIndexBase + 2] = 0xFE;  // line 1 at 64,510 of block A
  b[kLineIndexBase + 3] = 0xFB;
  b[kLineIndexBase + 4] = 0xFF;  // line 2 at 65,535: past block B
  b[kLineIndexBase + 5] = 0xFF;
  b[kBlockAOffset + kBlockSize - 2] = 0;  // a character-run line cut by the block end
  b[kBlockAOffset + kBlockSize - 1] = 0;
  Manuscript m = image.view();
  EXPECT_TRUE(LineText(m, 1, 2, Styles::kKeep).isRunLine);
  EXPECT_EQ(LineText(m, 2, 2, Styles::kKeep).text, "");
  // Phrase lengths above 6 are read as 6.
  b[kPhraseTableOffset] = 200;
  EXPECT_EQ(m.Phrase(127).size(), kPhraseMax);
}

}  // namespace
}  // namespace lectern::image
