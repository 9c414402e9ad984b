// The row renderer over arbitrary images: start-up's first screen, then pages and rows
// at positions the input chooses (offsets, the marked block, lines past the end as the
// menu's backdrop draws them). Drawing a row must change no other row; text memory lies
// in a buffer of exactly its size, so a write past it is a sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_image.h"
#include "support/fake_clock.h"
#include "support/headless_terminal.h"
#include "support/test_process.h"
#include "viewer/app.h"
#include "viewer/renderer.h"
#include "viewer/startup.h"
#include "viewer/viewer.h"

namespace {

using namespace lectern;

// The input's last bytes steer the drawing; missing ones read as 0.
struct Steering {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t used = 0;
  std::uint8_t Byte() { return used < size ? data[size - 1 - used++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<std::uint8_t> bytes = fuzz::ImageFrom(data, size);
  Steering steer{data, size};
  const int rows = 24 + steer.Byte() % 27;
  const bool colour = (steer.Byte() & 1) == 0;

  HeadlessTerminal terminal(rows, colour);
  FakeClock clock;
  TestProcess process({}, {{"PATH", ""}});
  Toolkit toolkit(terminal, clock, process, colour ? DisplayProfile::ColourVga() : DisplayProfile::Monochrome());
  image::Manuscript manuscript(bytes.data());
  Viewer viewer(toolkit, process, manuscript);
  Startup(viewer);

  ViewState& state = viewer.state;
  TextMemory& memory = toolkit.memory;
  for (int step = 0; step < 4; ++step) {
    state.TopLine = steer.Word();
    state.HorizontalOffset = static_cast<std::uint8_t>(steer.Byte() % 194);
    state.BlockShown = steer.Byte() & 1;
    state.BlockFirst = steer.Word();
    state.BlockLast = steer.Word();
    const RowOptions options{.HorizontalOffset = state.HorizontalOffset, .DrawPastEnd = (steer.Byte() & 1) != 0};
    DrawPage(viewer);

    const int row = 1 + steer.Byte() % rows;
    const int line = steer.Word();
    const std::vector<std::uint8_t> before(memory.data(), memory.data() + memory.SizeBytes());
    DrawRow(viewer, line, row, options);
    for (int r = 1; r <= rows; ++r) {
      if (r == row) continue;
      const std::size_t at = static_cast<std::size_t>(TextMemory::Offset(1, r));
      if (std::memcmp(before.data() + at, memory.data() + at, TextMemory::kRowBytes) != 0) std::abort();
    }
  }
  return 0;
}
