// The print view of the web page: an HP stream's text by pages, and which streams are
// Epson's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/web/print_view.h"

namespace lectern {
namespace {

using Pages = std::vector<std::string>;

// Tables of raw streams go through PrintViewPages and IsEpsonStream. CR LF and a lone CR each end
// a line as one line feed, a form feed at the very end adds no page, and an empty stream still
// gives one empty page.
TEST(PrintViewPages, KeepsTheTextAndThePageBreaks) {
  struct Case {
    const char* name;
    std::string stream;
    Pages pages;
  };
  const Case cases[] = {
      {"plain lines", "one\r\ntwo\r\n", {"one\ntwo\n"}},
      {"styles left out",
       "Chapter \x1b(s5Bbold\x1b(s0B \x1b(s1Sitalic\x1b(s0S \x1b&dDunder\x1b&d@\r\n",
       {"Chapter bold italic under\n"}},
      {"a reset", "\033Etext\r\n", {"text\n"}},
      {"form feeds",
       "1.\r\nIntro\r\nbefore\f    2.\r\nafter\r\n\tTabbed\r\nx\f",
       {"1.\nIntro\nbefore", "    2.\nafter\n\tTabbed\nx"}},
      {"empty pages between", "a\f\fb", {"a", "", "b"}},
      {"code page 437", std::string("caf\x82 \xc4\xb3\r\n"), {"caf\u00e9 \u2500\u2502\n"}},
      {"a lone CR ends a line", "a\rb", {"a\nb"}},
      {"control codes dropped", std::string("a\x07\001b", 4), {"ab"}},
      {"an escape cut off at the end", "text\x1b(s5", {"text"}},
      {"nothing", "", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintViewPages(c.stream), c.pages) << c.name;
}

TEST(IsEpsonStream, ByTheLeadingPageLength) {
  // An octal escape takes at most three digits, so \102 is the single byte 66 after ESC C, and the
  // text starts right behind it.
  EXPECT_TRUE(IsEpsonStream(std::string("\033C\102text", 6)));
  EXPECT_FALSE(IsEpsonStream("    1.\r\n"));
  EXPECT_FALSE(IsEpsonStream("\x1b(s5Bbold"));
  EXPECT_FALSE(IsEpsonStream(""));
}

}  // namespace
}  // namespace lectern
