// The web viewer's page: the script inline, the module deflated and in base64, and the
// shells and scripts that cannot make a page.
#include "webpage/page_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace lectern::webpage {
namespace {

std::vector<std::uint8_t> Unbase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    acc = acc << 6 | static_cast<std::uint32_t>(
                         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c));
    if ((bits += 6) >= 8) out.push_back(static_cast<std::uint8_t>(acc >> (bits -= 8)));
  }
  return out;
}

TEST(PackPage, PutsTheScriptInlineAndTheModuleDeflatedBesideIt) {
  std::vector<std::uint8_t> wasm(5000);
  for (std::size_t i = 0; i < wasm.size(); ++i) wasm[i] = static_cast<std::uint8_t>(i % 7 == 0 ? i : 0);
  std::string error;
  const std::optional<std::string> page = PackPage("<body>{{{ SCRIPT }}}</body>", "run();", wasm, error);
  ASSERT_TRUE(page) << error;
  const std::string open = "<script id=\"lectern-module\" type=\"application/octet-stream\">";
  ASSERT_EQ(page->rfind("<body>" + open, 0), 0u);
  const std::size_t start = open.size() + 6, end = page->find("</script>", start);
  EXPECT_EQ(page->substr(end), "</script>\n<script>\nrun();\n</script></body>");

  const std::vector<std::uint8_t> deflated = Unbase64(page->substr(start, end - start));
  std::vector<std::uint8_t> inflated(wasm.size() + 16);
  uLongf size = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &size, deflated.data(), deflated.size()), Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, wasm);
  EXPECT_LT(deflated.size(), wasm.size() / 4);
}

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
