// CommonMark's reference examples (the commonmark-spec package, pinned in
// tests/commonmark and installed there by scripts/install-deps): every one binds, and
// the words of its reference HTML, tags left out and entities decoded, are in the book
// in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind_helpers.h"
#include "book_words.h"

namespace lectern::bind {
namespace {

using testing::BookWords;
using testing::Cp437;
using testing::InOrder;
using testing::Words;

constexpr const char* kSpec = LECTERN_SOURCE_DIR "/tests/commonmark/node_modules/commonmark-spec/spec.txt";

struct Example {
  int number;
  std::string markdown, html;
};

// The examples as the package's own reader finds them: between a fence of 32 backticks
// with "example" and a fence of 32, the Markdown, a line ".", the HTML; "→" stands for a tab.
std::vector<Example> Examples(const std::string& spec) {
  const std::string fence(32, '`');
  std::vector<Example> out;
  std::istringstream in(spec);
  std::string line;
  int part = 0;  // 0 outside, 1 Markdown, 2 HTML
  auto tabs = [](std::string s) {
    for (std::size_t at; (at = s.find("\u2192")) != std::string::npos;) s.replace(at, 3, "\t");
    return s;
  };
  while (std::getline(in, line)) {
    if (line == "<!-- END TESTS -->") break;
    if (part == 0 && line == fence + " example") {
      out.push_back({static_cast<int>(out.size()) + 1, "", ""});
      part = 1;
    } else if (part == 1 && line == ".") {
      part = 2;
    } else if (part == 2 && line == fence) {
      part = 0;
    } else if (part != 0) {
      (part == 1 ? out.back().markdown : out.back().html) += tabs(line) + "\n";
    }
  }
  return out;
}

// The reference HTML's words: tags out, entities decoded.
std::vector<std::string> HtmlWords(const std::string& html) {
  std::string text;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      text += html.compare(i, 4, "<br ") == 0 || html.compare(i, 3, "<p>") == 0 || html.compare(i, 4, "<li>") == 0 ? " "
                                                                                                                   : "";
      i = end;
      continue;
    }
    if (html[i] == '&') {
      std::size_t end = html.find(';', i);
      std::string name = end == std::string::npos ? "" : html.substr(i + 1, end - i - 1);
      std::string decoded;
      if (name == "amp") decoded = "&";
      if (name == "lt") decoded = "<";
      if (name == "gt") decoded = ">";
      if (name == "quot") decoded = "\"";
      if (!decoded.empty()) {
        text += decoded;
        i = end;
        continue;
      }
    }
    text += html[i];
  }
  return Words(Cp437(text));
}

TEST(CommonMarkSpec, EveryExampleBindsWithTheWordsOfItsHtml) {
  std::ifstream in(kSpec, std::ios::binary);
  if (!in) GTEST_SKIP() << kSpec << " is missing: run scripts/install-deps";
  std::ostringstream s;
  s << in.rdbuf();
  std::vector<Example> examples = Examples(s.str());
  ASSERT_EQ(examples.size(), 652u);

  // Those that cannot hold, and why.
  const std::vector<int> kCannot = {};
  ParseOptions options;
  options.format = ParseOptions::Format::kMarkdown;
  options.replacement = '?';  // the examples use characters that code page 437 lacks
  int held = 0, empty = 0;
  for (const Example& e : examples) {
    BindOutput out = BindSource(e.markdown, options);
    std::string errors;
    for (const Diagnostic& d : out.errors)
      errors += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message + "\n";
    if (out.errors.size() == 1 && out.errors[0].message == "the manuscript has no lines") {
      // Nothing to show (link definitions, an empty code block): refused as any empty
      // source is, and the HTML shows nothing either.
      EXPECT_TRUE(HtmlWords(e.html).empty()) << "example " << e.number << ":\n" << e.markdown;
      ++empty;
      continue;
    }
    ASSERT_TRUE(out.errors.empty()) << "example " << e.number << ":\n" << e.markdown << errors;
    bool holds = InOrder(HtmlWords(e.html), BookWords(testing::ReadBack(out.image)));
    bool expected = std::find(kCannot.begin(), kCannot.end(), e.number) == kCannot.end();
    EXPECT_EQ(holds, expected) << "example " << e.number << ":\n" << e.markdown << "---\n" << e.html;
    held += holds ? 1 : 0;
  }
  RecordProperty("held", held);
  RecordProperty("empty", empty);
  std::printf("%d of %zu examples hold, %d of them empty\n", held + empty, examples.size(), empty);
}

}  // namespace
}  // namespace lectern::bind
