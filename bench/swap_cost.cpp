// What a swap costs: the viewer's whole image out and back in through expanded memory
// and through the swap file, each measured side by side with the plain copy of the same
// bytes (memcpy there and back; write and read of a new file of the same size). Each
// figure is the median of several rounds. Target: within 2x of the plain copy. Exits
// non-zero when either ratio is above it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/expanded_memory.h"
#include "pc/memory_arena.h"
#include "pc/swap_engine.h"
#include "support/fake_programs.h"
#include "support/temp_directory.h"
#include "support/test_process.h"

namespace {

using namespace lectern;

constexpr std::size_t kManuscriptSize = 166880;
constexpr int kRounds = 9;
constexpr double kTarget = 2.0;

// Median microseconds per call of f over rounds of n calls.
double MedianMicros(int n, const std::function<void()>& f) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    const auto end = std::chrono::steady_clock::now();
    rounds.push_back(std::chrono::duration<double, std::micro>(end - start).count() / n);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  const lectern::testing::TempDirectory scratch;
  const std::string& base = scratch.Path();
  if (base.empty()) {
    std::fprintf(stderr, "cannot make a temporary directory\n");
    return 2;
  }

  MemoryArena arena;
  std::vector<std::uint8_t> image(kManuscriptSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31);
  if (!arena.LoadImage(image)) return 2;
  const std::size_t size = arena.HeapTop() - MemoryArena::kSwapBoundary;
  std::uint8_t* bytes = arena.Bytes().data() + MemoryArena::kSwapBoundary;

  TestProcess process;
  FakePrograms programs(base);
  programs.program = [](const FakePrograms::Call&) { return 0; };
  const std::string swapPath = programs.SwapDirectory() + "/lcswap1.$$$";
  bool failed = false;

  // Through expanded memory, and memcpy of the same bytes there and back.
  ExpandedMemory ems;
  std::vector<std::uint8_t> copy(size);
  const double memcpyUs = MedianMicros(2000, [&] {
    std::memcpy(copy.data(), bytes, size);
    std::memcpy(bytes, copy.data(), size);
  });
  // One whole swap: prepare, out, the (empty) run, in, release.
  const auto swap = [&](ExpandedMemory& manager, bool expectEms) {
    SwapEngine engine(arena, &manager, &programs, process);
    if (!engine.SwapPrepare(arena.HeapTop(), swapPath) || engine.EmsInUse != expectEms) failed = true;
    if (engine.SwapRun("/bin/true", "") != 0) failed = true;
    engine.SwapRelease();
    programs.calls.clear();
  };
  const double emsUs = MedianMicros(2000, [&] { swap(ems, true); });

  // Through the swap file, and a plain new file written and read back.
  const std::string plainPath = base + "/plain";
  const double fileUs = MedianMicros(300, [&] {
    const int fd = open(plainPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, bytes, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0 ||
        read(fd, bytes, size) != static_cast<ssize_t>(size))
      failed = true;
    close(fd);
    unlink(plainPath.c_str());
  });
  ExpandedMemory noEms(ExpandedMemory::Config{.present = false});
  const double swapFileUs = MedianMicros(300, [&] { swap(noEms, false); });

  if (failed) {
    std::fprintf(stderr, "a swap failed\n");
    return 2;
  }
  const double emsRatio = emsUs / memcpyUs, fileRatio = swapFileUs / fileUs;
  std::printf("image of %zu bytes out and back in\n", size);
  std::printf("  expanded memory %8.1f us   memcpy     %8.1f us   ratio %.2f\n", emsUs, memcpyUs, emsRatio);
  std::printf("  swap file       %8.1f us   write+read %8.1f us   ratio %.2f\n", swapFileUs, fileUs, fileRatio);
  std::printf("target: within %.1fx\n", kTarget);
  return emsRatio <= kTarget && fileRatio <= kTarget ? 0 : 1;
}
