// The line decoder over arbitrary images: every line's head, runs and plain text, for
// lines the header names and lines it does not. The image lies in a buffer of exactly
// its size, so a read past it is a sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_image.h"
#include "store/image_check.h"
#include "store/line_decoder.h"

namespace {

using namespace lectern;

void ReadLine(const image::Manuscript& m, int line, int total) {
  const image::LineHead head = image::ReadLineHead(m, line);
  if (head.IsRunLine()) {
    const image::Manuscript::Block block = m.SelectBlock(line);
    std::size_t pos = head.textStart;
    image::Run run;
    // A run never moves backwards and the block answers a line end past its end, so
    // this ends within the block's length.
    for (std::size_t steps = 0; block.At(pos) != image::kLineEnd; ++steps) {
      const std::size_t before = pos;
      image::ReadRun(block, pos, head.kind, 0x07, run);
      if (pos <= before || steps > image::kBlockSize) std::abort();
    }
  }
  for (image::Styles styles : {image::Styles::kDrop, image::Styles::kKeep}) {
    const image::LineTextResult text = image::LineText(m, line, total, styles);
    if (text.text.size() > 255) std::abort();
    if ((line < 1 || line > total) && !text.text.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<std::uint8_t> bytes = fuzz::ImageFrom(data, size);
  (void)image::ImageFault(bytes);
  const image::Manuscript m(bytes.data());
  const int total = m.LineCount();
  std::vector<int> lines = {0,
                            1,
                            2,
                            m.SplitLine(),
                            m.SplitLine() + 1,
                            total - 1,
                            total,
                            total + 1,
                            total + m.BackdropLineCount(),
                            static_cast<int>(image::kMaxLines),
                            65535};
  for (int k = 3; k <= 8; ++k) lines.push_back(k);
  // The last bytes of the input name a few lines of their own.
  for (std::size_t i = 0; i + 1 < size && i < 8; i += 2) lines.push_back(data[size - 1 - i] << 8 | data[size - 2 - i]);
  for (int line : lines) ReadLine(m, line, total);
  return 0;
}
