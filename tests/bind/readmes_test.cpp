// Real documents nobody here wrote: every README.md under /usr/share/doc and the
// project's own bind with no option, and their books have the words of pandoc's plain
// text in the same order, and section titles that are their headings.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bind_helpers.h"
#include "book_words.h"
#include "support/test_support.h"

namespace lectern::bind {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

std::string Quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const std::string& path) {
  if (path.ends_with(".gz")) return Output("gzip -dc " + Quoted(path));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The READMEs, each text once (packages share some).
std::vector<std::pair<std::string, std::string>> Readmes() {
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& path) {
    std::string text = ReadFile(path);
    if (!text.empty() && seen.insert(text).second) out.emplace_back(path, std::move(text));
  };
  add(LECTERN_SOURCE_DIR "/README.md");
  std::error_code ec;
  std::vector<std::string> found;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if ((name == "README.md" || name == "README.md.gz") && !it->is_directory()) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  for (const std::string& f : found) add(f);
  return out;
}

// An HTML block's start, roughly: a line that opens with a tag or a comment. pandoc's
// plain text leaves such blocks out; the book shows them.
bool HasHtmlBlock(const std::string& markdown) {
  std::istringstream in(markdown);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    std::string_view l = line;
    std::size_t lead = l.find_first_not_of(' ');
    if (lead == std::string_view::npos || lead > 3) continue;
    l.remove_prefix(lead);
    if (l.starts_with("```") || l.starts_with("~~~")) fenced = !fenced;
    if (!fenced && l.size() > 1 && l[0] == '<' &&
        (std::isalpha(static_cast<unsigned char>(l[1])) || l[1] == '/' || l[1] == '!')) {
      return true;
    }
  }
  return false;
}

// The text without what looks like HTML tags: raw HTML, which the book shows and
// pandoc leaves out, and text in angle brackets alike, on both sides.
std::vector<std::string> WithoutTags(const std::vector<std::string>& lines) {
  // A tag may be cut over two lines where the book fills a paragraph.
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  std::string out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::size_t end = all.find('>', i);
    if (all[i] == '<' && i + 1 < all.size() &&
        (std::isalpha(static_cast<unsigned char>(all[i + 1])) || all[i + 1] == '/' || all[i + 1] == '!') &&
        end != std::string::npos && end - i < 300) {
      out += ' ';
      i = end;
      continue;
    }
    out += all[i];
  }
  std::vector<std::string> back;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) back.push_back(line);
  return back;
}

// A table whose cells were wrapped inside their columns: its rows read across, so that
// words of one cell come between those of another.
bool HasWrappedTable(const std::vector<std::string>& lines) {
  int tables = 0, rules = 0;
  for (const std::string& l : lines) {
    tables += l.find('\xda') != std::string::npos ? 1 : 0;  // the top left corner
    rules += l.find('\xc3') != std::string::npos ? 1 : 0;   // a rule between rows
  }
  return rules > tables;
}

// The headings that start sections, as pandoc's HTML has them.
std::vector<std::string> Headings(const std::string& html) {
  std::vector<std::string> h1, h2, both;
  for (std::size_t at = 0; (at = html.find("<h", at)) != std::string::npos; ++at) {
    if (at + 2 >= html.size() || (html[at + 2] != '1' && html[at + 2] != '2')) continue;
    char level = html[at + 2];
    std::size_t open = html.find('>', at);
    std::size_t close = html.find(std::string("</h") + level + ">", open);
    if (open == std::string::npos || close == std::string::npos) break;
    std::string text;
    bool blank = false;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (html[i] == '<') {
        i = html.find('>', i);
        continue;
      }
      if (html[i] == ' ' || html[i] == '\n') {
        blank = !text.empty();
        continue;
      }
      if (blank) text += ' ';
      blank = false;
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
      bool entity = false;
      for (const auto& [name, c] : kEntities) {
        if (std::string_view(html).substr(i).starts_with(name)) {
          text += c;
          i += name.size() - 1;
          entity = true;
        }
      }
      if (!entity) text += html[i];
    }
    text = testing::Cp437(text);
    if (text.size() > image::kSectionTitleMax) text.resize(image::kSectionTitleMax);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) continue;
    (level == '1' ? h1 : h2).push_back(text);
    both.push_back(text);
  }
  return h1.size() == 1 ? both : h1;
}

TEST(Readmes, BindWithThePandocWordsAndHeadings) {
  if (Output("command -v pandoc").empty()) GTEST_SKIP() << "pandoc is not installed (scripts/install-deps installs it)";
  const lectern::testing::TempDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  int equal = 0, ordered = 0, wrapped = 0, replaced = 0, total = 0;
  // pandoc's plain text and HTML of every README, a few at a time.
  std::vector<std::pair<std::string, std::string>> readmes = Readmes();
  std::vector<std::future<std::pair<std::string, std::string>>> renderings;
  for (std::size_t k = 0; k < readmes.size(); ++k) {
    std::string file = dir.Write("README" + std::to_string(k) + ".md", readmes[k].second);
    renderings.push_back(std::async(std::launch::deferred, [file] {
      return std::pair(Output("pandoc -f gfm -t plain --wrap=none " + file),
                       Output("pandoc -f gfm -t html --wrap=none " + file));
    }));
  }
  constexpr std::size_t kAtOnce = 4;
  std::vector<std::future<void>> started;
  for (std::size_t w = 0; w < kAtOnce; ++w) {
    started.push_back(std::async(std::launch::async, [&renderings, w] {
      for (std::size_t i = w; i < renderings.size(); i += kAtOnce) renderings[i].wait();
    }));
  }
  for (auto& f : started) f.wait();
  for (std::size_t k = 0; k < readmes.size(); ++k) {
    const auto& [path, markdown] = readmes[k];
    const auto& [plainText, html] = renderings[k].get();
    ++total;
    ParseOptions options;
    options.format = ParseOptions::Format::kMarkdown;
    options.defaultTitle = "README";
    BindOutput out = BindSource(markdown, options);
    // Characters that code page 437 lacks are errors without --replace, as in plain
    // text; every other error is a fault.
    bool unmappable = !out.errors.empty() && std::all_of(out.errors.begin(), out.errors.end(), [](const Diagnostic& d) {
      return d.message.find("has no code page 437 form") != std::string::npos;
    });
    if (unmappable) {
      ++replaced;
      options.replacement = '?';
      out = BindSource(markdown, options);
    }
    std::string errors;
    for (const Diagnostic& d : out.errors)
      errors += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message + "\n";
    ASSERT_TRUE(out.errors.empty()) << path << "\n" << errors;

    std::vector<std::string> plain;
    std::istringstream text(testing::Cp437(plainText));
    for (std::string line; std::getline(text, line);) plain.push_back(line);
    std::vector<std::string> pandoc = testing::BookWords(WithoutTags(plain), true);
    std::vector<std::string> lines = testing::ReadBack(out.image);
    std::vector<std::string> book = testing::BookWords(WithoutTags(lines), true);
    if (HasHtmlBlock(markdown)) {
      // pandoc leaves out what HTML blocks hold, the book shows it.
      EXPECT_TRUE(testing::InOrder(pandoc, book)) << path;
      ++ordered;
    } else if (HasWrappedTable(lines)) {
      std::vector<std::string> a = book, b = pandoc;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      if (a != b) {
        std::vector<std::string> onlyBook, onlyPandoc;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyBook));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyPandoc));
        ADD_FAILURE() << path << ": words only the book has: " << ::testing::PrintToString(onlyBook)
                      << "; only pandoc: " << ::testing::PrintToString(onlyPandoc);
      }
      ++wrapped;
    } else {
      if (book != pandoc) {
        std::size_t k = 0;
        while (k < book.size() && k < pandoc.size() && book[k] == pandoc[k]) ++k;
        std::string b, p;
        for (std::size_t i = k; i < k + 8 && i < book.size(); ++i) b += book[i] + " ";
        for (std::size_t i = k; i < k + 8 && i < pandoc.size(); ++i) p += pandoc[i] + " ";
        ADD_FAILURE() << path << ": from word " << k << " the book has \"" << b << "\", pandoc \"" << p << "\"";
      }
      ++equal;
    }
    std::vector<std::string> headings = Headings(html);
    if (headings.size() <= image::kMaxSectionTitles) {
      EXPECT_EQ(out.spec.sectionTitles, headings) << path << ": " << ::testing::PrintToString(out.spec.sectionTitles)
                                                  << " against " << ::testing::PrintToString(headings);
    }
  }
  std::printf(
      "%d READMEs: %d with pandoc's words, %d with wrapped table cells with pandoc's words, %d with HTML "
      "blocks holding pandoc's words in order; %d needed --replace\n",
      total, equal, wrapped, ordered, replaced);
  EXPECT_GT(total, 1);
}

}  // namespace
}  // namespace lectern::bind
