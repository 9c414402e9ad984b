// lectern-bind --html: the web viewer's page filled with the manuscript and the help,
// from a source, an image or a bound reader, and the failures that must leave no page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "bind/cli.h"
#include "bind/html.h"
#include "bind_helpers.h"
#include "cli_fixture.h"
#include "store/image_file.h"
#include "support/test_support.h"

namespace lectern::bind {
namespace {

namespace fs = std::filesystem;

// A stand-in for the web viewer's page: what matters to lectern-bind is the three
// placeholders and that everything else is copied as it stands.
const std::string kPage =
    "<html lang=\"@LECTERN-LANG@\"><script id=\"lectern-book\">@LECTERN-BOOK@</script>\n"
    "<script id=\"lectern-help\">@LECTERN-HELP@</script><script>viewer();</script></html>\n";

// The book rides deflated (zlib format); nullopt when it does not inflate.
std::optional<std::vector<std::uint8_t>> Inflate(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out(image::kImageSize + 4096);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, bytes.data(), bytes.size()) != Z_OK) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<std::vector<std::uint8_t>> Unbase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t v = std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
    if (v == std::string_view::npos) return std::nullopt;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

// What a filled page holds between the script tags where the placeholders were.
std::string Between(const std::string& page, const std::string& open, const std::string& close) {
  const std::size_t start = page.find(open);
  if (start == std::string::npos) return "";
  const std::size_t end = page.find(close, start + open.size());
  return page.substr(start + open.size(), end - start - open.size());
}

using testing::Outcome;

class Html : public testing::CliDirectory {
 protected:
  void SetUp() override {
    CliDirectory::SetUp();
    self_ = dir_ + "/bin";
    fs::create_directory(self_);
    Write("bin/lectern-web.html", kPage);
    Write("bin/HELP.DOC", "Help beside lectern-bind\r\n");
    Write("book.lsrc", "@@section One\nfirst\n@@section Two\nsecond\n");
  }
  Outcome Bind(std::vector<std::string> args) { return CliDirectory::Bind(std::move(args), self_); }
  // The manuscript lines of a written page, read back through the viewer's decoder.
  std::vector<std::string> LinesOf(const std::string& name) {
    const std::string page = Read(name);
    std::optional<std::vector<std::uint8_t>> packed =
        Unbase64(Between(page, "<script id=\"lectern-book\">", "</script>"));
    if (!packed) return {"(not base64)"};
    std::optional<std::vector<std::uint8_t>> book = Inflate(*packed);
    if (!book) return {"(not deflated)"};
    image::Extracted found = image::ExtractImage(*book);
    if (found.error != image::ExtractError::kNone || found.programSize != 0) return {"(no whole image)"};
    return testing::ReadBack(std::vector<std::uint8_t>(found.image.begin(), found.image.end()));
  }
  std::string HelpOf(const std::string& name) {
    std::optional<std::vector<std::uint8_t>> help =
        Unbase64(Between(Read(name), "<script id=\"lectern-help\">", "</script>"));
    return help ? std::string(help->begin(), help->end()) : "(not base64)";
  }

  std::string self_;
};

TEST_F(Html, WritesOnePageWithTheBookAndTheHelp) {
  Outcome r = Bind({"--html", Path("book.html"), Path("book.lsrc")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(LinesOf("book.html"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(HelpOf("book.html"), "Help beside lectern-bind\r\n");
  // The rest of the page is the web viewer's, unchanged; the language is English unless
  // the book's is given.
  const std::string page = Read("book.html");
  EXPECT_EQ(page.substr(page.find("</script><script>")), "</script><script>viewer();</script></html>\n");
  EXPECT_EQ(page.find("@LECTERN-"), std::string::npos);
  EXPECT_EQ(page.substr(0, 16), "<html lang=\"en\">");
  ASSERT_EQ(Bind({"--html", Path("de.html"), "--lang", "de-CH", Path("book.lsrc")}).code, kExitOk);
  EXPECT_EQ(Read("de.html").substr(0, 19), "<html lang=\"de-CH\">");
  // The image is mostly empty room: deflated, it takes a small part of its own size.
  EXPECT_LT(Between(page, "<script id=\"lectern-book\">", "</script>").size(), image::kImageSize / 10);

  // A help file named on the command line wins; without one beside lectern-bind the page
  // has none.
  Write("other.doc", "Other help\r\n");
  ASSERT_EQ(Bind({"--html", Path("b2.html"), "--help-file", Path("other.doc"), Path("book.lsrc")}).code, kExitOk);
  EXPECT_EQ(HelpOf("b2.html"), "Other help\r\n");
  fs::remove(Path("bin/HELP.DOC"));
  ASSERT_EQ(Bind({"--html", Path("b3.html"), Path("book.lsrc")}).code, kExitOk);
  EXPECT_EQ(HelpOf("b3.html"), "");

  // "-" is standard output, as for the other outputs.
  Outcome piped = Bind({"--html", "-", Path("book.lsrc")});
  ASSERT_EQ(piped.code, kExitOk) << piped.err;
  EXPECT_EQ(piped.out, Read("b3.html"));
}

TEST_F(Html, TakesAnImageOrABoundReaderAsItsSource) {
  fs::copy_file(LECTERN_TEST_VIEWER, Path("viewer"));
  ASSERT_EQ(Bind({Path("book.lsrc"), "-o", Path("book.img"), "--exe", Path("reader"), "--viewer", Path("viewer")}).code,
            kExitOk);
  for (const char* source : {"book.img", "reader"}) {
    const std::string out = std::string(source) + ".html";
    Outcome r = Bind({"--html", Path(out), Path(source)});
    ASSERT_EQ(r.code, kExitOk) << source << ": " << r.err;
    EXPECT_EQ(LinesOf(out), (std::vector<std::string>{"first", "second"})) << source;
  }
  EXPECT_EQ(Read("book.img.html"), Read("reader.html"));

  // A reader whose image fails its checksum is reported, not bound as text.
  std::string damaged = Read("reader");
  damaged[damaged.size() - 5000] ^= 0x01;
  Write("damaged", damaged);
  Outcome r = Bind({"--html", Path("damaged.html"), Path("damaged")});
  EXPECT_EQ(r.code, kExitFailure);
  EXPECT_NE(r.err.find(Path("damaged") + ": manuscript image damaged"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("damaged.html")));
}

TEST_F(Html, FailuresLeaveNoPageBehind) {
  Write("notpage.html", "<html>no placeholders</html>");
  Write("filled.html", kPage + kPage);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string target;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"onto the source", {"--html", Path("book.lsrc"), Path("book.lsrc")}, "", "is the source file"},
      {"into a missing directory",
       {"--html", Path("missing/b.html"), Path("book.lsrc")},
       "missing/b.html",
       "cannot write " + Path("missing/b.html")},
      {"same as the image",
       {"--html", Path("x"), "-o", Path("x"), Path("book.lsrc")},
       "x",
       "-o and --html name the same file"},
      {"a page that is not the viewer's",
       {"--html", Path("b.html"), "--web-viewer", Path("notpage.html"), Path("book.lsrc")},
       "b.html",
       Path("notpage.html") + " is not the web viewer's page"},
      {"a page with two books",
       {"--html", Path("b.html"), "--web-viewer", Path("filled.html"), Path("book.lsrc")},
       "b.html",
       "is not the web viewer's page"},
      {"a missing help file",
       {"--html", Path("b.html"), "--help-file", Path("none.doc"), Path("book.lsrc")},
       "b.html",
       "cannot read " + Path("none.doc")},
      {"a bad source", {"--html", Path("b.html"), Path("bad.lsrc")}, "b.html", "the {b} span is not closed"},
  };
  Write("bad.lsrc", "{b}open\n");
  for (const Case& c : cases) {
    Outcome r = Bind(c.args);
    EXPECT_EQ(r.code, kExitFailure) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    if (!c.target.empty()) {
      EXPECT_FALSE(fs::exists(Path(c.target))) << c.name;
    }
  }
  EXPECT_EQ(Read("book.lsrc"), "@@section One\nfirst\n@@section Two\nsecond\n");

  fs::remove(Path("bin/lectern-web.html"));
  Outcome noViewer = Bind({"--html", Path("b.html"), Path("book.lsrc")});
  EXPECT_NE(noViewer.err.find("name the web viewer with --web-viewer"), std::string::npos) << noViewer.err;
  EXPECT_FALSE(fs::exists(Path("b.html")));

  // A page already in place stays as it was when binding fails, and a read-only page is
  // not replaced at all.
  Write("keep.html", "old page");
  EXPECT_EQ(Bind({"--html", Path("keep.html"), Path("bad.lsrc")}).code, kExitFailure);
  EXPECT_EQ(Read("keep.html"), "old page");
  fs::permissions(Path("keep.html"), fs::perms::owner_read | fs::perms::group_read);
  Outcome readOnly = Bind({"--html", Path("keep.html"), Path("book.lsrc")});
  EXPECT_EQ(readOnly.code, kExitFailure);
  EXPECT_NE(readOnly.err.find("cannot write " + Path("keep.html") + ": it is read-only"), std::string::npos)
      << readOnly.err;
  EXPECT_EQ(Read("keep.html"), "old page");
  EXPECT_EQ(fs::status(Path("keep.html")).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

TEST_F(Html, OptionsThatNeedHtml) {
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"a", "--web-viewer", "v"}, "--web-viewer goes only with --html"},
           {{"a", "--help-file", "h"}, "--help-file goes only with --html"},
           {{"--dump", "x", "--html", "y"}, "--dump goes only with -o"},
           {{"a", "--html"}, "option --html needs a value"},
           {{"a", "--lang", "de"}, "--lang goes only with --html"},
           {{"a", "--html", "b", "--lang", "de\"><script>"}, "--lang takes a language tag such as en, de or pt-BR"},
       }) {
    Outcome r = Bind(args);
    EXPECT_EQ(r.code, kExitUsage) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

// Only a language tag reaches the page's lang attribute.
TEST(LanguageTag, TakesTagsAndNothingThatCouldLeaveTheAttribute) {
  for (const char* tag : {"en", "de", "pt-BR", "sr-Latn", "zh-Hant-TW", "es-419", "x-klingon"})
    EXPECT_TRUE(IsLanguageTag(tag)) << tag;
  for (const char* text : {"", "-", "en-", "-en", "e n", "en\"", "en>", "1en", "toolonglang", "en_GB", "de--CH"})
    EXPECT_FALSE(IsLanguageTag(text)) << text;
  EXPECT_FALSE(FillWebPage(kPage, {}, {}, "en\" onload=\"x").has_value());
}

}  // namespace
}  // namespace lectern::bind
