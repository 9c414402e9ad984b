// Round trips: every line the viewer's decoder reads back from a bound image equals the
// line of the source, for real documents, for generated ones and for the bundled guide.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bind_helpers.h"

namespace lectern::bind {
namespace {

using testing::MustBind;
using testing::ReadBack;
using testing::Utf8;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Binds lines [first, last) of a code page 437 document and compares them read back.
void ExpectRoundTrip(const std::vector<std::string>& lines, std::size_t first, std::size_t last) {
  std::string source;
  for (std::size_t k = first; k < last; ++k) source += Utf8(lines[k]) + "\n";
  BindOutput out = MustBind(source);
  ASSERT_FALSE(out.image.empty());
  std::vector<std::string> back = ReadBack(out.image);
  ASSERT_EQ(back.size(), last - first);
  for (std::size_t k = first; k < last; ++k) ASSERT_EQ(back[k - first], lines[k]) << "line " << k + 1;
}

TEST(RoundTrip, Corpora) {
  std::vector<std::string> faq = SplitLines(ReadText(LECTERN_CORPORA_DIR "/faq.txt"));
  ASSERT_EQ(faq.size(), 4145u);
  ExpectRoundTrip(faq, 0, faq.size());

  // The bash manual is larger than one image: bind it in three parts.
  std::vector<std::string> bash = SplitLines(ReadText(LECTERN_CORPORA_DIR "/bashman.txt"));
  ASSERT_EQ(bash.size(), 6684u);
  std::size_t third = bash.size() / 3 + 1;
  for (std::size_t first = 0; first < bash.size(); first += third) {
    ExpectRoundTrip(bash, first, std::min(bash.size(), first + third));
  }
}

// A generated document: the generator writes each line as source and as the text that
// the decoder must give back for it.
struct Generated {
  std::string source;
  std::vector<std::string> expected;  // kPageBreakMark where the page-break character goes
  std::vector<int> sectionStarts;
  std::vector<std::string> titles;
};

Generated Generate(unsigned seed, int lines) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  struct Word {
    const char* source;
    const char* text;
  };
  const Word words[] = {
      {"the", "the"},
      {"viewer", "viewer"},
      {"caf\u00e9", "caf\x82"},
      {"\u2500\u2500", "\xc4\xc4"},
      {"na\u00efve", "na\x8bve"},
      {"\u00bd", "\xab"},
      {"{{b}", "{b}"},
      {"{x}", "{x}"},
      {"${HOME}", "${HOME}"},
      {"\u2022", "\x07"},
      {"-C-", "-C-"},
      {"[X", "[X"},
      {"@@", "@@"},
      {"tab\tbed", nullptr},
      {"\u00a7", "\x15"},
      {"{ff}", "\x0c"},
      {"{page}", "\x00"},
      {"\u03c0r\u00b2", "\xe3r\xfd"},
  };
  Generated g;
  int lineNo = 0, lastSectionLine = -1;
  for (int k = 0; k < lines; ++k) {
    if (k > 0 && k < lines - 1 && pick(40) == 0 && lastSectionLine != k) {
      std::string title = "Section " + std::to_string(g.titles.size() + 1);
      g.source += "@@section " + title + "\n";
      g.titles.push_back(title);
      g.sectionStarts.push_back(lineNo + 1);
      lastSectionLine = k;
    }
    std::string source, text;
    int visible = 0;
    bool codes = false;
    int kind = pick(12);
    if (kind == 0) {
      source = "-C-", text = "-C-";
    } else if (kind == 1) {
      source = "[X -p :prog arg]", text = "[X -p :prog arg]";
    } else if (kind == 2) {
      source = "{-}-C-", text = "-C-";
    }
    bool literalStart = kind == 2;
    if (literalStart) visible = 3;  // kept as text, the three characters show
    int count = pick(12);
    for (int w = 0; w < count; ++w) {
      if (w > 0 || !text.empty()) source += ' ', text += ' ', ++visible;
      const Word* chosen = &words[pick(std::size(words))];
      // A line must not open with a marker by chance.
      if (text.empty() && (std::string(chosen->source) == "-C-" || std::string(chosen->source) == "[X"))
        chosen = &words[0];
      const Word& word = *chosen;
      bool styled = pick(5) == 0;
      const char* on[] = {"{b}", "{i}", "{u}"};
      const char* off[] = {"{/b}", "{/i}", "{/u}"};
      const char onCode[] = {6, 16, 3}, offCode[] = {5, 17, 4};
      int style = pick(3);
      if (styled) source += on[style], text += onCode[style], codes = true;
      source += word.source;
      if (word.text == nullptr) {  // "tab\tbed": the tab goes to the next stop of eight
        text += "tab";
        visible += 3;
        int n = 8 - visible % 8;
        text.append(static_cast<std::size_t>(n), ' ');
        visible += n;
        text += "bed";
        visible += 3;
      } else {
        std::string t = std::string(word.source) == "{page}" ? std::string(1, '\0') : std::string(word.text);
        text += t;
        for (char c : t) {
          if (c == 0) {
            codes = true;
          } else {
            ++visible;
          }
        }
        codes = codes || t == "\x0c" || t == "\x07" || t == "\x15";
      }
      if (styled) source += off[style], text += offCode[style];
    }
    // A marker kept as text comes back with a zero-width code in front when the line
    // holds codes of its own; otherwise it is stored as a run of characters.
    if (literalStart && codes) text.insert(text.begin(), '\x05');
    if (text.size() > 255) {
      --k;
      continue;
    }
    g.source += source + "\n";
    g.expected.push_back(text);
    ++lineNo;
  }
  return g;
}

TEST(RoundTrip, GeneratedDocuments) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Generated g = Generate(seed, 1500);
    BindOutput out = MustBind(g.source);
    ASSERT_FALSE(out.image.empty()) << seed;
    image::Manuscript m(out.image.data());
    char pageBreak = static_cast<char>(m.PageBreakChar());
    std::vector<std::string> back = ReadBack(out.image);
    ASSERT_EQ(back.size(), g.expected.size());
    for (std::size_t k = 0; k < back.size(); ++k) {
      std::string expected = g.expected[k];
      std::replace(expected.begin(), expected.end(), '\0', pageBreak);
      ASSERT_EQ(back[k], expected) << "seed " << seed << " line " << k + 1;
    }
    ASSERT_EQ(m.SectionCount(), g.sectionStarts.size());
    ASSERT_EQ(m.SectionTitleCount(), g.titles.size());
    for (std::size_t s = 0; s < g.titles.size(); ++s) {
      EXPECT_EQ(m.SectionStart(static_cast<int>(s + 1)), g.sectionStarts[s]);
      EXPECT_EQ(m.SectionTitle(static_cast<int>(s + 1)), g.titles[s]);
    }
  }
}

TEST(RoundTrip, BundledGuide) {
  // The guide is Markdown: each level-1 heading starts a section with its text as the
  // title, and the section's first line is the heading, bold, where a printed page starts.
  std::string source = ReadText(LECTERN_SOURCE_DIR "/image/guide.md");
  ParseOptions markdown;
  markdown.format = ParseOptions::Format::kMarkdown;
  BindOutput out = MustBind(source, markdown);
  ASSERT_FALSE(out.image.empty());
  image::Manuscript m(out.image.data());
  std::vector<std::string> back = ReadBack(out.image);
  int section = 0;
  for (const std::string& line : SplitLines(source)) {
    if (!line.starts_with("# ")) continue;
    ++section;
    ASSERT_LE(section, m.SectionTitleCount());
    std::string heading = line.substr(2);
    EXPECT_EQ(Utf8(std::string(m.SectionTitle(section))), heading);
    std::string page(1, static_cast<char>(m.PageBreakChar()));
    EXPECT_EQ(back[m.SectionStart(section) - 1], page + "\x06" + heading + "\x05");
  }
  EXPECT_EQ(section, m.SectionCount());
  EXPECT_GE(m.SectionTitleCount(), 2);
  EXPECT_EQ(m.ShortTitle(), "Lectern User Guide");
  EXPECT_EQ(m.Indent(), 2);
}

}  // namespace
}  // namespace lectern::bind
