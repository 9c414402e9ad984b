// lectern-bind's Markdown reader over arbitrary sources. Either the source is refused
// with messages at places of the source and no image, or the image is sound and every
// line reads back through the viewer's decoder as the binder promised; the dump of it
// binds again to the same lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bind/bind.h"
#include "bind/dump.h"
#include "store/image_check.h"
#include "store/line_decoder.h"

namespace {

using namespace lectern;

// Only a source's first bytes are read. A Markdown construct takes a few dozen bytes, so
// this many hold several, nested, and paragraphs that fill lines at every width the
// first byte picks; a longer source brings only more text to the phrase search, whose
// work grows with the square of the text (it kicks once for every 256 characters), and
// which the bind target runs on sources eight times as long. Binding twice, a source of
// 4 KB took some 15 ms; one of 512 bytes takes about one.
constexpr std::size_t kLongestSource = 512;

std::vector<std::string> ReadBack(const std::vector<std::uint8_t>& bytes) {
  const image::Manuscript m(const_cast<std::uint8_t*>(bytes.data()));  // only read
  const int total = m.LineCount() + (m.BackdropFlag() ? m.BackdropLineCount() : 0);
  std::vector<std::string> lines;
  for (int k = 1; k <= total; ++k) lines.push_back(image::LineText(m, k, total, image::Styles::kKeep).text.str());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, kLongestSource);
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  bind::ParseOptions options;
  options.format = bind::ParseOptions::Format::kMarkdown;
  // The first byte, when there is one, also picks a width and the sections' level.
  if (size > 0) {
    options.width = data[0] % 3 == 0 ? 0 : 20 + data[0] % 60;
    options.sections = data[0] % 3;
  }
  const bind::BindOutput out = bind::BindSource(source, options);
  if (!out.errors.empty()) {
    if (!out.image.empty()) std::abort();
    int lines = 1;
    for (char c : source) lines += c == '\n' ? 1 : 0;
    for (const bind::Diagnostic& d : out.errors) {
      if (d.message.empty() || d.line < 0 || d.line > lines) std::abort();
    }
    return 0;
  }
  if (out.image.size() != image::kImageSize || image::ImageFault(out.image)) std::abort();
  const std::vector<std::string> back = ReadBack(out.image);
  if (back != out.expected) std::abort();
  // The dump binds again to the same lines, as plain text. Not checked where a "{"
  // stands right before a code that the dump writes as a tag (a form feed of the text,
  // a page break): as the plain fuzzer notes, the source form cannot write that.
  const image::Manuscript m(const_cast<std::uint8_t*>(out.image.data()));
  for (const std::string& line : back) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const auto next = static_cast<std::uint8_t>(line[i + 1]);
      if (line[i] == '{' && (image::IsStyleCode(next) || next == image::kFormFeed || next == m.PageBreakChar()))
        return 0;
    }
  }
  const std::string dumped = bind::DumpSource(out.image);
  const bind::BindOutput again = bind::BindSource(dumped, {});
  if (!again.errors.empty() || ReadBack(again.image) != back) std::abort();
  return 0;
}
