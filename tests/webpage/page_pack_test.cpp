// The web viewer's page: the script inline, the module deflated and in base64, and the
// shells and scripts that cannot make a page.
#include "webpage/page_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace lectern::webpage {
namespace {

// PackPage and Deflate are checked by undoing their work with zlib, an independent reader, and
// comparing the result with the input. For a page, this decoder first turns the embedded base64
// back into bytes. The last test covers the shells and scripts that must be refused with a
// message.
std::vector<std::uint8_t> Unbase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    acc = acc << 6 | static_cast<std::uint32_t>(
                         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c));
    // Each character adds six bits, and a byte leaves once eight are waiting: after two characters
    // there are 12, so the top eight go out and four stay. Bits already used remain higher up in
    // acc, where the cast drops them.
    if ((bits += 6) >= 8) out.push_back(static_cast<std::uint8_t>(acc >> (bits -= 8)));
  }
  return out;
}

TEST(PackPage, PutsTheScriptInlineAndTheModuleDeflatedBesideIt) {
  std::vector<std::uint8_t> wasm(5000);
  // Six bytes of every seven are zero, which gives the size check at the end something to
  // compress.
  for (std::size_t i = 0; i < wasm.size(); ++i) wasm[i] = static_cast<std::uint8_t>(i % 7 == 0 ? i : 0);
  std::string error;
  const std::optional<std::string> page = PackPage("<body>{{{ SCRIPT }}}</body>", "run();", wasm, error);
  ASSERT_TRUE(page) << error;
  const std::string open = "<script id=\"lectern-module\" type=\"application/octet-stream\">";
  ASSERT_EQ(page->rfind("<body>" + open, 0), 0u);
  // The 6 is the length of "<body>". Base64 has no "<", so the first closing tag found ends the
  // module.
  const std::size_t start = open.size() + 6, end = page->find("</script>", start);
  EXPECT_EQ(page->substr(end), "</script>\n<script>\n//# allFunctionsCalledOnLoad\nrun();\n</script></body>");

  const std::vector<std::uint8_t> deflated = Unbase64(page->substr(start, end - start));
  std::vector<std::uint8_t> inflated(wasm.size() + 16);
  uLongf size = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &size, deflated.data(), deflated.size()), Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, wasm);
  EXPECT_LT(deflated.size(), wasm.size() / 4);
}

// Whatever the input, the stream inflates back to it with zlib (as the browser's
// DecompressionStream('deflate') reads it) and is never longer than zlib's best.
TEST(Deflate, InflatesBackAndIsNeverLongerThanZlibAtItsBest) {
  // A fixed seed gives the same bytes on every run. Callers take the high bits, since the low bits
  // of such a generator repeat after short periods.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  std::vector<std::uint8_t> noise(3000), mixed;
  for (auto& b : noise) b = static_cast<std::uint8_t>(next() >> 24);
  // Code-like: a few hundred short recurring sequences with noise between them.
  for (int i = 0; i < 4000; ++i) {
    const std::uint32_t pick = next() >> 20;
    // A pick of 301 gives sequence 1, the bytes 7 to 12.
    for (int k = 0; k < 6; ++k) mixed.push_back(static_cast<std::uint8_t>((pick % 300) * 7 + k));
    if (pick % 3 == 0) mixed.push_back(static_cast<std::uint8_t>(next() >> 24));
  }
  const std::string text = "function f(a){return a+1}var x=f(2);";
  std::vector<std::uint8_t> repeated;
  for (int i = 0; i < 200; ++i) repeated.insert(repeated.end(), text.begin(), text.end());
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},    {"one byte", {42}},   {"zeros", std::vector<std::uint8_t>(65536, 0)},
      {"noise", noise}, {"code-like", mixed}, {"repeated text", repeated},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::optional<std::vector<std::uint8_t>> deflated = Deflate(bytes);
    ASSERT_TRUE(deflated);
    // The spare 16 bytes give zlib a real buffer even for the empty case, and let a slightly
    // overlong result reach the comparison.
    std::vector<std::uint8_t> inflated(bytes.size() + 16);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, deflated->data(), deflated->size()), Z_OK);
    inflated.resize(size);
    EXPECT_EQ(inflated, bytes);
    // compressBound is the worst case, so compress2 has room; it then puts the actual length in
    // zlibSize.
    uLongf zlibSize = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> zlib(zlibSize);
    ASSERT_EQ(compress2(zlib.data(), &zlibSize, bytes.data(), bytes.size(), Z_BEST_COMPRESSION), Z_OK);
    EXPECT_LE(deflated->size(), zlibSize);
  }
}

// The third script is refused although the tag sits in a string, because an HTML parser ends the
// element there regardless of JavaScript quoting.
TEST(PackPage, RefusesWhatCannotMakeAPage) {
  const struct {
    const char* shell;
    const char* script;
    const char* error;
  } cases[] = {
      {"<body></body>", "run();", "must hold {{{ SCRIPT }}} once"},
      {"{{{ SCRIPT }}}{{{ SCRIPT }}}", "run();", "must hold {{{ SCRIPT }}} once"},
      {"{{{ SCRIPT }}}", "s = '</script>';", "holds </script"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(PackPage(c.shell, c.script, {}, error)) << c.shell;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace lectern::webpage
