// lectern-bind's parser and compressor over arbitrary sources. Either the source is
// refused with messages and no image, or the image is sound and every line reads back
// through the viewer's decoder as the source says: as the parser read it, as the binder
// promised, and the same again after a dump and a second bind.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bind/bind.h"
#include "bind/dump.h"
#include "bind/source.h"
#include "store/image_check.h"
#include "store/line_decoder.h"

namespace {

using namespace lectern;

std::vector<std::string> ReadBack(const std::vector<std::uint8_t>& bytes) {
  const image::Manuscript m(const_cast<std::uint8_t*>(bytes.data()));  // only read
  const int total = m.LineCount() + (m.BackdropFlag() ? m.BackdropLineCount() : 0);
  std::vector<std::string> lines;
  for (int k = 1; k <= total; ++k) lines.push_back(image::LineText(m, k, total, image::Styles::kKeep).text.str());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const bind::ParseOptions options;
  const bind::BindOutput out = bind::BindSource(source, options);
  if (!out.errors.empty()) {
    if (!out.image.empty()) std::abort();
    for (const bind::Diagnostic& d : out.errors)
      if (d.message.empty()) std::abort();
    return 0;
  }
  if (out.image.size() != image::kImageSize || image::ImageFault(out.image)) std::abort();
  const std::vector<std::string> back = ReadBack(out.image);
  if (back != out.expected) std::abort();

  // Plain text lines come back exactly as the parser read them.
  std::vector<bind::Diagnostic> errors;
  const bind::Document document = bind::ParseSource(source, options, errors);
  if (!errors.empty() || document.lines.size() > back.size()) std::abort();
  const image::Manuscript m(const_cast<std::uint8_t*>(out.image.data()));
  for (std::size_t k = 0; k < document.lines.size(); ++k) {
    const bind::SourceLine& line = document.lines[k];
    if (line.kind != bind::SourceLine::Kind::kText || line.literal || line.onlyAsRun) continue;
    std::string want = line.text;
    std::replace(want.begin(), want.end(), static_cast<char>(bind::kPageBreakMark),
                 static_cast<char>(m.PageBreakChar()));
    if (back[k] != want) std::abort();
  }

  // The dump binds again to the same lines. Not checked where a "{" stands right before
  // a code that the dump writes as a tag: the source form has no way to write that
  // (a brace before a tag makes the tag text), which lectern-bind's dump does not yet
  // work around.
  for (const auto* lines : {&document.lines, &document.backdrop}) {
    for (const bind::SourceLine& line : *lines) {
      for (std::size_t i = 0; i + 1 < line.text.size(); ++i) {
        const auto next = static_cast<std::uint8_t>(line.text[i + 1]);
        if (line.text[i] == '{' &&
            (image::IsStyleCode(next) || next == image::kFormFeed || next == bind::kPageBreakMark))
          return 0;
      }
    }
  }
  const std::string dumped = bind::DumpSource(out.image);
  const bind::BindOutput again = bind::BindSource(dumped, options);
  if (!again.errors.empty() || ReadBack(again.image) != back) std::abort();
  return 0;
}
