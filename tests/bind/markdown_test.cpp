// Markdown sources: what each construct becomes in the book (shown as the source form
// that --dump writes back), the sections and titles, the settings of the plain format
// reached from front matter and comments, and messages at the places of the Markdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/dump.h"
#include "bind_helpers.h"

namespace lectern::bind {
namespace {

using testing::MustBind;

ParseOptions Markdown(int width = 0, int sections = 0) {
  ParseOptions o;
  o.format = ParseOptions::Format::kMarkdown;
  o.width = width;
  o.sections = sections;
  o.defaultTitle = "book";
  return o;
}

// The book as --dump writes it back.
std::string Book(std::string_view markdown, ParseOptions options = Markdown()) {
  BindOutput out = MustBind(markdown, options);
  if (out.image.empty()) return "";
  return DumpSource(out.image);
}

std::vector<std::string> Errors(std::string_view source, ParseOptions options = Markdown()) {
  std::vector<std::string> out;
  for (const Diagnostic& d : BindSource(source, options).errors) {
    out.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message);
  }
  return out;
}

std::string Rule(int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += "\u2500";
  return out;
}

struct Case {
  const char* name;
  const char* markdown;
  const char* book;  // the dump, after "@@title book\n"
  int width = 0;
};

class Constructs : public ::testing::TestWithParam<Case> {};

TEST_P(Constructs, BecomeTheirLines) {
  const Case& c = GetParam();
  EXPECT_EQ(Book(c.markdown, Markdown(c.width)), std::string("@@title book\n") + c.book) << c.markdown;
}

const Case kConstructs[] = {
    {"paragraphs_are_filled",
     "A paragraph that the author's editor cut\nat a narrow width, and a word\nthat is long: "
     "abcdefghijklmnopqrstuvwxyzabcdefgh.\nA hard break  \nstays, and so does a backslash one\\\nhere.\n",
     "A paragraph that the author's\neditor cut at a narrow width,\nand a word that is long:\n"
     "abcdefghijklmnopqrstuvwxyzabcdefgh.\nA hard break\nstays, and so does a backslash\none\nhere.\n",
     30},
    {"styles_one_at_a_time", "*a **b** c*, `code` and ~~gone~~ kept, **a span filled over two lines**\n",
     "{i}a{/i} {b}b{/b} {i}c{/i}, {u}code{/u} and gone kept, {b}a span filled{/b}\n{b}over two lines{/b}\n", 40},
    {"bullets_nest_and_hang",
     "- one\n- two, long enough to be filled onto a second line\n  - nested\n    - deeper\n      - deepest\n",
     "\u25A0 one\n\u25A0 two, long enough to be filled\n  onto a second line\n  \u2219 nested\n    \u00B7 deeper\n"
     "      \u25A0 deepest\n",
     34},
    {"ordered_as_written_and_tasks", "7. seven\n8. eight\n\n1) paren\n\n- [ ] to do\n- [x] done\n",
     "7. seven\n8. eight\n\n1) paren\n\n[ ] to do\n[x] done\n"},
    {"loose_lists_keep_their_blank_lines", "- one\n\n- two\n\n  more of two\n",
     "\u25A0 one\n\n\u25A0 two\n\n  more of two\n"},
    {"code_is_verbatim", "Before:\n\n```\nif (a) {b} {\n\tx;\ty\n}\n```\n\n    indented @@code\n",
     "Before:\n\n    if (a) {{b} {\n        x;  y\n    }\n\n    indented @@code\n"},
    {"quotes_carry_a_bar", "> A quote long enough to be filled over two lines.\n>\n> > nested\n",
     "\u2502 A quote long enough to be\n\u2502 filled over two lines.\n\u2502\n\u2502 \u2502 nested\n", 28},
    {"rules_images_and_html",
     "text\n\n---\n\n![the logo](logo.png) <kbd>Ctrl</kbd> and a break<br>here. <!-- not shown -->\n\n"
     "<div>\nraw\n</div>\n\n<!-- a comment\nover lines -->\n",
     "text\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n"
     "[image: the logo]\n<kbd>Ctrl</kbd> and\na break\nhere.\n\n<div>\nraw\n</div>\n",
     20},
    {"links_become_references_per_section",
     "# One\n\nSee [the docs](https://a.example/docs), <https://b.example/> and [the docs again](https://a.example/docs),\n"
     "[inside](#two), www.c.example and [more](https://d.example \"title\").\n\n# Two\n\n[next](https://e.example)\n",
     "@@page-break 28\n@@section One\n{page}{b}One{/b}\n\nSee the docs[1], https://b.example/ and the docs again[1], inside,\n"
     "www.c.example and more[2].\n\n[1] https://a.example/docs\n[2] https://d.example\n\n"
     "@@section Two\n{page}{b}Two{/b}\n\nnext[1]\n\n[1] https://e.example\n"},
    {"markers_and_text_that_looks_like_them",
     "[X:cal]Press X for the calendar, a long line that is filled.\n\n-C-Only on the screen, and filled over two lines.\n\n"
     "[X] done, -C- and @@title are text; so are {b} and {{page}, and {page} breaks.\n",
     "@@page-break 28\n[X:cal]Press X for the calendar, a long line\nthat is filled.\n\n-C-Only on the screen, and filled over two\n"
     "-C-lines.\n\n{-}[X] done, -C- and @@title are text; so\nare {{b} and {{page}, and {page} breaks.\n",
     40},
};

INSTANTIATE_TEST_SUITE_P(Markdown, Constructs, ::testing::ValuesIn(kConstructs),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(MarkdownTables, BoxedAlignedAndWrappedWithinReach) {
  EXPECT_EQ(
      Book("| Key | Meaning | N |\n|:---|:---:|---:|\n| PgDn | next page | 1 |\n| `Esc` | the menu | 22 |\n"),
      "@@title book\n"
      "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u252C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u252C\u2500\u2500\u2500\u2500\u2510\n"
      "\u2502 {b}Key{/b}  \u2502  {b}Meaning{/b}  \u2502  {b}N{/b} \u2502\n"
      "\u251C\u2500\u2500\u2500\u2500\u2500\u2500\u253C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u253C\u2500\u2500\u2500\u2500\u2524\n"
      "\u2502 PgDn \u2502 next page \u2502  1 \u2502\n"
      "\u2502 {u}Esc{/u}  \u2502 the menu  \u2502 22 \u2502\n"
      "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2518\n");

  // Wider than the screen: as wide as the shift reaches, the widest columns wrapped
  // inside themselves, rows parted by rules.
  std::string words;
  for (int k = 0; k < 60; ++k) words += "word" + std::to_string(k) + " ";
  BindOutput out = MustBind("| a | b |\n|---|---|\n| " + words + "| " + words + "|\n| x | y |\n", Markdown());
  std::vector<std::string> lines = testing::ReadBack(out.image);
  ASSERT_GT(lines.size(), 6u);
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), 255u);
    EXPECT_EQ(l.size(), lines[0].size()) << l;  // every row as wide as the frame
  }
  EXPECT_GT(lines[0].size(), 200u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[2]), 2) << "a rule under the head and between the rows";
}

TEST(MarkdownSections, FromTheHeadingsWithTitles) {
  // A single level-1 heading: it titles the book, and level 2 starts sections too.
  EXPECT_EQ(Book("# The Book\n\nintro\n\n## Part one\n\ntext\n\n### Small\n\nmore\n"),
            "@@title The Book\n@@page-break 28\n@@section The Book\n{page}{b}The Book{/b}\n\nintro\n\n"
            "@@section Part one\n{page}{b}Part one{/b}\n\ntext\n\n{b}Small{/b}\n\nmore\n");
  // Several: only level 1, and the file name titles the book.
  EXPECT_EQ(Book("# A\n\n## a1\n\n# B\n"),
            "@@title book\n@@page-break 28\n@@section A\n{page}{b}A{/b}\n\n{b}a1{/b}\n\n@@section B\n{page}{b}B{/b}\n");
  EXPECT_EQ(Book("# A\n\n## a1\n\n# B\n", Markdown(0, 2)),
            "@@title book\n@@page-break 28\n@@section A\n{page}{b}A{/b}\n\n@@section a1\n{page}{b}a1{/b}\n\n"
            "@@section B\n{page}{b}B{/b}\n");
  EXPECT_EQ(Book("# Only\n\n## x\n", Markdown(0, 1)),
            "@@title Only\n@@page-break 28\n@@section Only\n{page}{b}Only{/b}\n\n{b}x{/b}\n");

  // Titles are cut as the image allows: 40 for a section, 30 for the short title.
  BindOutput out = MustBind("# " + std::string(50, 't') + " *x*\n\n## " + std::string(45, 's') + "\n", Markdown());
  image::Manuscript m(out.image.data());
  EXPECT_EQ(m.ShortTitle(), std::string(30, 't'));
  EXPECT_EQ(out.spec.sectionTitles, (std::vector<std::string>{std::string(40, 't'), std::string(40, 's')}));

  // More headings than the menu has titles: the rest start untitled sections, and past
  // the most sections none.
  std::string many;
  for (int k = 1; k <= 150; ++k) many += "# H" + std::to_string(k) + "\n\nx\n\n";
  BindOutput big = MustBind(many, Markdown());
  EXPECT_EQ(big.spec.sectionTitles.size(), image::kMaxSectionTitles);
  EXPECT_EQ(big.spec.sectionStarts.size(), image::kMaxSections);
}

TEST(MarkdownSettings, FrontMatterAndCommentsReachThePlainFormat) {
  EXPECT_EQ(Book("---\ntitle: \"Front: the title\"\nauthor: Jane Doe\ndate: 2024-05-01\n"
                 "description: >\n  A description long enough to take two of the information\n  lines on the screen.\n"
                 "scheme: 3\ntitle-line:\n  - First\n  - Second\nlayout: post\n---\n# Heading\n\n"
                 "<!-- @@menu-style 12 -->\n\ntext\n\n<!--\n  @@output print\n-->\n"),
            "@@title Front: the title\n@@title-line First\n@@title-line Second\n@@info Jane Doe\n@@info 2024-05-01\n"
            "@@info A description long enough to take two of the information\n@@info lines on the screen.\n"
            "@@scheme 3\n@@menu-style 12\n@@output print\n@@page-break 28\n"
            "@@section Heading\n{page}{b}Heading{/b}\n\ntext\n");
  // A title given in a comment is the one; the indent narrows the text.
  EXPECT_EQ(Book("<!-- @@title Mine\n@@indent 56 -->\n# Heading\n\nthe text is twenty columns wide here\n"),
            "@@title Mine\n@@indent 56\n@@page-break 28\n@@section Heading\n{page}{b}Heading{/b}\n\n"
            "the text is twenty\ncolumns wide here\n");
  // A thematic break first is no front matter.
  EXPECT_EQ(Book("---\ntext\n---\n", Markdown(20)), "@@title book\n" + Rule(20) + "\n\n{b}text{/b}\n");
  // Colour art in a comment.
  BindOutput art = MustBind("x\n\n<!-- @@art\n\x1b[31mred\n@@end -->\n", Markdown());
  EXPECT_EQ(DumpSource(art.image), "@@title book\nx\n\n@@art\n\x1b[0;31;40mred\x1b[0m\n@@end\n");
}

TEST(MarkdownErrors, NameThePlaceInTheMarkdown) {
  EXPECT_EQ(Errors("---\nscheme: 40\n---\n# T\n\nSome text with a \u4e2d sign.\n\n- item \xff bad\n\n"
                   "<!-- @@menu-style 99 -->\n\n    code\abell\n\n| a | b |\n|---|---|\n| x | \u4e2d |\n"
                   "\n> quote \u2716 \u2716\n\n[X: cal]launch\n"),
            (std::vector<std::string>{
                "2:0: @@scheme must be a number from 0 to 18",
                "6:18: '\u4e2d' (U+4E2D) has no code page 437 form (--replace substitutes one)",
                "8:8: invalid UTF-8 (for a source in another encoding give --from-code, such as --from-code=LATIN1, or "
                "convert it with iconv -f LATIN1 -t UTF-8)",
                "10:0: @@menu-style must be a number from 0 to 50",
                "12:9: control character U+0007",
                "16:7: '\u4e2d' (U+4E2D) has no code page 437 form (--replace substitutes one)",
                "18:9: '\u2716' (U+2716) has no code page 437 form (--replace substitutes one)",
                "18:11: '\u2716' (U+2716) has no code page 437 form (--replace substitutes one)",
            }));
  // Messages that name another line name the Markdown's.
  EXPECT_EQ(Errors("x\n\n<!--\n@@title A\n@@title B\n-->\n"),
            (std::vector<std::string>{"5:1: @@title is given twice (first at line 4)"}));
  // A backspace in a code span is reported where it stands, not as a span left open by
  // the tag after it.
  EXPECT_EQ(Errors("`a]\b` x\n"), (std::vector<std::string>{"1:4: control character U+0008"}));
  // A code line too long for the viewer is reported, not cut.
  EXPECT_EQ(
      Errors("text\n\n    " + std::string(260, 'c') + "\n"),
      (std::vector<std::string>{"3:0: the line is 264 characters long with tabs expanded; the viewer keeps 255"}));
  // Look-alikes and replacements as in plain text.
  ParseOptions replace = Markdown();
  replace.replacement = '#';
  EXPECT_EQ(testing::ReadBack(MustBind("a \u4e2d \u2014 \u201cq\u201d\n", replace).image)[0], "a # - \"q\"");
}

TEST(MarkdownErrors, ALineEndInALinkAddressStaysOnItsLine) {
  // The address goes into the notes as one line, the line end a blank: otherwise the
  // written text had a line more than its map, and a fault in the address after the
  // line end was reported at a line past the source's end.
  const std::vector<std::string> lines = testing::ReadBack(MustBind("see [t](a&#10;b) here\n", Markdown()).image);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[1] a b");
  struct Case {
    const char* source;
    int lines;
  };
  for (const Case& c : {Case{"see [t](a&#10;\xff) here\n", 1}, Case{"see [t](<a\n\xff>) here\n", 2}}) {
    const BindOutput out = BindSource(c.source, Markdown());
    ASSERT_FALSE(out.errors.empty()) << c.source;
    for (const Diagnostic& d : out.errors) {
      EXPECT_GE(d.line, 1) << c.source << ": " << d.message;
      EXPECT_LE(d.line, c.lines) << c.source << ": " << d.message;
    }
  }
}

TEST(PlainWidth, FillsParagraphsAndKeepsTheRest) {
  ParseOptions o;
  o.width = 24;
  std::string source =
      "@@title Filled\n"
      "A paragraph written with {b}long lines that the{/b} width\nfills again, joined.\n"
      "\n"
      "  indented stays as written, however long it is\n"
      "\u250c\u2500\u2510 box characters stay\n"
      "-C-a marker line stays as it is, long or not\n"
      "next paragraph\n";
  BindOutput out = MustBind(source, o);
  EXPECT_EQ(testing::ReadBack(out.image),
            (std::vector<std::string>{"A paragraph written with", "\x06long lines that the\x05", "width fills again,",
                                      "joined.", "", "  indented stays as written, however long it is",
                                      "\xda\xc4\xbf box characters stay",
                                      "-C-a marker line stays as it is, long or not", "next paragraph"}));
  // Messages keep the places of the source.
  EXPECT_EQ(
      Errors("one two three four five six seven \u4e2d\nmore\n", o),
      (std::vector<std::string>{"1:35: '\u4e2d' (U+4E2D) has no code page 437 form (--replace substitutes one)"}));
  // Without a width, nothing changes.
  EXPECT_EQ(testing::ReadBack(MustBind("a\nb\n").image), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace lectern::bind
