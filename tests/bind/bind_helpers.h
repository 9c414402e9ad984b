// Helpers of the lectern-bind tests: sources from code page 437 text, and an image's
// lines read back through the viewer's decoder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bind/bind.h"
#include "store/image.h"
#include "store/line_decoder.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern::bind::testing {

inline std::string Utf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) AppendUtf8(out, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

// Binds a source that must bind; the test fails with the errors otherwise.
inline BindOutput MustBind(std::string_view source, ParseOptions options = {}) {
  BindOutput out = BindSource(source, options);
  std::string messages;
  for (const Diagnostic& d : out.errors)
    messages += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message + "\n";
  EXPECT_TRUE(out.errors.empty()) << messages;
  return out;
}

// The first error message, with its position, or "" when it bound.
inline std::string FirstError(std::string_view source, ParseOptions options = {}) {
  BindOutput out = BindSource(source, options);
  if (out.errors.empty()) return "";
  const Diagnostic& d = out.errors.front();
  return std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

// Lines first..last of an image as the viewer's decoder gives them (styles kept); last 0
// means the manuscript's last line.
inline std::vector<std::string> ReadBack(const std::vector<std::uint8_t>& image, int first = 1, int last = 0) {
  image::Manuscript m(const_cast<std::uint8_t*>(image.data()));  // only read
  int total = m.LineCount() + m.BackdropLineCount();
  if (last == 0) last = m.LineCount();
  std::vector<std::string> lines;
  for (int k = first; k <= last; ++k) lines.push_back(image::LineText(m, k, total, image::Styles::kKeep).text.str());
  return lines;
}

// The first stored byte of line k.
inline std::uint8_t FirstByte(const std::vector<std::uint8_t>& image, int k) {
  image::Manuscript m(const_cast<std::uint8_t*>(image.data()));
  return m.SelectBlock(k).At(m.LineStart(k));
}

}  // namespace lectern::bind::testing
