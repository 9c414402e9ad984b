// Code page 437 both ways: every code's glyph comes back to that code, and the
// look-alikes that text carries instead of a glyph find it.
#include "text/cp437.h"

#include <gtest/gtest.h>

namespace lectern {
namespace {

TEST(Cp437, EveryGlyphMapsBackToItsCode) {
  for (int code = 1; code < 256; ++code) {
    auto back = cp437::FromUnicode(cp437::ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << "code " << code;
    EXPECT_EQ(*back, code) << "code " << code;
  }
}

TEST(Cp437, LookAlikesAndStrangers) {
  struct Case {
    char32_t cp;
    int code;  // -1: no code page 437 form
  };
  const Case cases[] = {
      {U'\u00B5', 0xE6},                     // micro sign, the glyph itself
      {U'\u03BC', 0xE6},                     // Greek mu
      {U'\u00DF', 0xE1},                     // sharp s, the glyph itself
      {U'\u03B2', 0xE1},                     // Greek beta
      {U'\u2211', 0xE4},                     // n-ary summation for capital sigma
      {U'\u2126', 0xEA},                     // ohm sign for capital omega
      {U'\u2208', 0xEE},                     // element of for epsilon
      {U'\u2500', 0xC4},                     // box drawing light horizontal
      {U'\u263A', 0x01},                     // white smiling face
      {U'\u2302', 0x7F},                     // house
      {U'A', 'A'},         {U'\u20AC', -1},  // euro sign
      {U'\U0001F600', -1},
  };
  for (const Case& c : cases) {
    auto code = cp437::FromUnicode(c.cp);
    if (c.code < 0) {
      EXPECT_FALSE(code.has_value()) << std::hex << static_cast<unsigned>(c.cp);
    } else {
      ASSERT_TRUE(code.has_value()) << std::hex << static_cast<unsigned>(c.cp);
      EXPECT_EQ(*code, c.code) << std::hex << static_cast<unsigned>(c.cp);
    }
  }
}

}  // namespace
}  // namespace lectern
