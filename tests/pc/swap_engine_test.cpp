// The swap engine over conventional memory: storage chosen between expanded memory and
// the swap file, the image saved and brought back byte for byte while "DOS" scribbles
// over the freed memory, the block shrunk and grown, and every failure with its result
// or its exit code.
#include "pc/swap_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "support/fake_programs.h"
#include "support/test_process.h"
#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;

// Runs the swap engine against fake memory, expanded memory and programs, and compares the image
// before and after. SwapPrepare picks and reserves the storage, SwapRun saves the image, shrinks
// the block, runs the child and brings everything back, and SwapRelease gives the storage up. A
// failure before the child runs comes back as a result with the image untouched, while one after
// it ends the process with an exit code. The last tests check the arena's block resizing and the
// expanded memory's page mapping on their own, since the engine's results rest on both.
constexpr std::size_t kManuscriptSize = 166880;

// Fills the arena with known values, keeps a copy of the part to be swapped, and installs a child
// that destroys the freed memory. A test then only has to compare ImageNow with before_.
class SwapEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = std::make_unique<FakePrograms>(base_);
    std::vector<std::uint8_t> image(kManuscriptSize);
    // The second term makes the 16 KB pages differ. With i * 7 alone the values repeat every 256
    // bytes, so each page would look the same and pages restored in the wrong order would go
    // unnoticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(arena_.LoadImage(image));
    // The data, stack and heap above the manuscript hold values of their own too.
    auto bytes = arena_.Bytes();
    for (std::size_t at = MemoryArena::kImageOffset + kManuscriptSize; at < arena_.HeapTop(); ++at)
      bytes[at] = static_cast<std::uint8_t>(at ^ 0x5A);
    // The same range the tests hand to SwapPrepare: from the swap boundary, below which the
    // resident part stays in memory, up to the top of the heap.
    before_.assign(bytes.begin() + MemoryArena::kSwapBoundary, bytes.begin() + arena_.HeapTop());
    swapPath_ = programs_->SwapDirectory() + "/lcswap1.$$$";
    // The child: DOS hands it the freed memory, and it overwrites all of it.
    programs_->program = [this](const FakePrograms::Call&) {
      // Measured inside the child because the block has grown back and the storage may be gone by
      // the time a test can look.
      freedWhileRunning_ = arena_.FreeAboveProgram().size();
      blockWhileRunning_ = arena_.BlockParagraphs(MemoryArena::kPspSegment);
      swapFileWhileRunning_ = fs::exists(swapPath_);
      // With the old contents overwritten, a matching image afterwards can only have come from the
      // storage.
      for (std::uint8_t& b : arena_.FreeAboveProgram()) b = 0xCC;
      return childResult_;
    };
  }
  std::vector<std::uint8_t> ImageNow() {
    auto bytes = arena_.Bytes();
    return {bytes.begin() + MemoryArena::kSwapBoundary, bytes.begin() + arena_.HeapTop()};
  }
  // The run ends the process: its exit code, or -1 when it returned.
  int RunExpectingExit(SwapEngine& engine) {
    try {
      (void)engine.SwapRun("/bin/prog", "args");
    } catch (const ProcessEnded& ended) {
      return ended.code;
    }
    return -1;
  }

  testing::TempDirectory temp_;
  // Members are initialised in the order they are declared, so temp_ has to stay above this line.
  const std::string base_ = temp_.Path();
  MemoryArena arena_;
  ExpandedMemory ems_;
  std::unique_ptr<FakePrograms> programs_;
  TestProcess process_;
  std::vector<std::uint8_t> before_;
  std::string swapPath_;
  int childResult_ = 0;
  std::size_t freedWhileRunning_ = 0;
  std::uint16_t blockWhileRunning_ = 0;
  bool swapFileWhileRunning_ = false;
};

TEST_F(SwapEngineTest, ImageComesBackWholeThroughEitherStorage) {
  struct Case {
    const char* name;
    bool useEms;
    ExpandedMemory::Config ems;
    bool expectEms;
  };
  // Rounds up to whole 16 KB pages: 16384 bytes need one page and 16385 need two. One page fewer
  // than this must send the engine to the swap file.
  const std::uint16_t pagesNeeded =
      static_cast<std::uint16_t>((arena_.HeapTop() - MemoryArena::kSwapBoundary + 16383) / 16384);
  const Case cases[] = {
      {"expanded memory", true, {}, true},
      {"exactly enough pages", true, {.freePages = pagesNeeded}, true},
      {"too few pages", true, {.freePages = static_cast<std::uint16_t>(pagesNeeded - 1)}, false},
      {"no manager", true, {.present = false}, false},
      {"no page frame", true, {.pageFrameFails = true}, false},
      {"expanded memory not to be used", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ems_.Configure(c.ems);
    // Read after Configure and before SwapPrepare, so it is the count that SwapRelease has to
    // restore.
    const std::uint16_t freeBefore = ems_.FreePageCount();
    SwapEngine engine(arena_, &ems_, programs_.get(), process_);
    engine.UseEms = c.useEms;
    ASSERT_TRUE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
    EXPECT_EQ(engine.EmsInUse, c.expectEms);
    EXPECT_EQ(engine.DiskInUse, !c.expectEms);
    EXPECT_EQ(fs::exists(swapPath_), !c.expectEms) << "a swap file only when expanded memory is not used";
    EXPECT_EQ(engine.SwapRun("/bin/prog", "args"), 0);
    EXPECT_EQ(ImageNow(), before_);
    EXPECT_EQ(swapFileWhileRunning_, !c.expectEms);
    // While the child ran, only the resident part was the viewer's.
    EXPECT_EQ(blockWhileRunning_, (MemoryArena::kSwapBoundary - MemoryArena::kPspSegment * 16) / 16);
    // At least the swapped part, because the memory freed by the shrink joins what was already
    // free above the block.
    EXPECT_GE(freedWhileRunning_, before_.size());
    engine.SwapRelease();
    EXPECT_FALSE(fs::exists(swapPath_));
    EXPECT_EQ(ems_.FreePageCount(), freeBefore) << "pages given back";
    EXPECT_EQ(arena_.HeapTop(), MemoryArena::kPspSegment * 16 + arena_.BlockParagraphs(MemoryArena::kPspSegment) * 16u)
        << "the block is whole again";
  }
}

TEST_F(SwapEngineTest, SwapFileIsPrivateAndNeedsMoreThanTheImageSize) {
  ems_.Configure({.present = false});
  const std::int64_t size = static_cast<std::int64_t>(arena_.HeapTop() - MemoryArena::kSwapBoundary);
  struct Case {
    std::int64_t free;
    bool ready;
  };
  // Free space equal to the image size is refused and one byte more is enough. The -1 case shows
  // that a negative answer is not taken for a huge amount of room.
  for (const Case c : {Case{size, false}, Case{size + 1, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.free);
    programs_->freeSpace = c.free;
    SwapEngine engine(arena_, &ems_, programs_.get(), process_);
    EXPECT_EQ(engine.SwapPrepare(arena_.HeapTop(), swapPath_), c.ready);
    if (c.ready) {
      struct stat st;
      // lstat looks at the name itself, so a link in the file's place would not pass on its
      // target's mode.
      ASSERT_EQ(lstat(swapPath_.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Also called after a refused SwapPrepare, so releasing must work when no storage was taken.
    engine.SwapRelease();
    EXPECT_FALSE(fs::exists(swapPath_));
  }
}

TEST_F(SwapEngineTest, PrepareRefusesWhatItCannotDo) {
  ems_.Configure({.present = false});
  SwapEngine engine(arena_, &ems_, programs_.get(), process_);
  EXPECT_FALSE(engine.SwapPrepare(MemoryArena::kSwapBoundary, swapPath_)) << "nothing to save";
  EXPECT_FALSE(engine.SwapPrepare(arena_.HeapTop(), "")) << "no expanded memory and no swap path";
  // A name that already exists (a link planted there, say) is never opened.
  fs::create_symlink(base_ + "/elsewhere", swapPath_);
  EXPECT_FALSE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
  // The link dangles, so opening it for creation would have made its target; the target's absence
  // shows the name was not followed.
  EXPECT_FALSE(fs::exists(base_ + "/elsewhere"));
  fs::remove(swapPath_);
  // The same engine succeeds here, so the refusals above left nothing behind that would block a
  // later attempt.
  ASSERT_TRUE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
  EXPECT_FALSE(engine.SwapPrepare(arena_.HeapTop(), swapPath_)) << "storage already in use";
  engine.SwapRelease();
}

TEST_F(SwapEngineTest, FailuresWhileSavingLeaveTheImageAndRunNothing) {
  struct Case {
    const char* name;
    bool useEms;
    // Each number says which call of its kind fails, counted from 1, and 0 means none. The first
    // resize is the shrink before the run, and the first rewind comes before saving.
    int failMapAt, failWriteAt, failRewindAt, failResizeAt;
  };
  const Case cases[] = {
      {"first page mapping", true, 1, 0, 0, 0},  {"a later page mapping", true, 5, 0, 0, 0},
      {"swap file position", false, 0, 0, 1, 0}, {"swap file write", false, 0, 3, 0, 0},
      {"block shrink", false, 0, 0, 0, 1},       {"block shrink with expanded memory", true, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ems_.Configure({.present = c.useEms, .failMapAt = c.failMapAt});
    // A fresh fake starts its call counts and its list of calls again. The engine of the previous
    // case, which held a pointer to the old one, is already gone.
    programs_ = std::make_unique<FakePrograms>(base_);
    programs_->failWriteAt = c.failWriteAt;
    programs_->failRewindAt = c.failRewindAt;
    arena_.FailResize(c.failResizeAt);
    SwapEngine engine(arena_, &ems_, programs_.get(), process_);
    ASSERT_TRUE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
    EXPECT_EQ(engine.SwapRun("/bin/prog", "args"), SwapEngine::kSwapFailed);
    EXPECT_TRUE(programs_->calls.empty()) << "the program did not run";
    EXPECT_EQ(ImageNow(), before_);
    engine.SwapRelease();
    // The arena outlives the loop body, so a failure left set could reach into the next case.
    arena_.FailResize(0);
  }
}

TEST_F(SwapEngineTest, FailuresAfterTheRunEndTheProcessWithTheirCode) {
  struct Case {
    const char* name;
    bool useEms;
    // Counts run over the whole swap, so the way back is reached by skipping the way out: the
    // second rewind precedes reading and the second resize is the growth after the child.
    int failMapAt, failReadAt, shortReadAt, failRewindAt, failResizeAt;
    int code;
  };
  // Saving maps each page once, so mapping number pages + 1 is the first of the return and pages +
  // 2 fails with one page already restored.
  const std::uint16_t pages =
      static_cast<std::uint16_t>((arena_.HeapTop() - MemoryArena::kSwapBoundary + 16383) / 16384);
  const Case cases[] = {
      {"page mapping on the way back", true, pages + 2, 0, 0, 0, 0, 0xFD},
      {"swap file read", false, 0, 2, 0, 0, 0, 0xFE},
      {"short swap file read", false, 0, 0, 1, 0, 0, 0xFE},
      {"swap file position", false, 0, 0, 0, 2, 0, 0xFE},
      {"block cannot grow", false, 0, 0, 0, 0, 2, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ems_.Configure({.present = c.useEms, .failMapAt = c.failMapAt});
    programs_ = std::make_unique<FakePrograms>(base_);
    programs_->program = [](const FakePrograms::Call&) { return 0; };
    programs_->failReadAt = c.failReadAt;
    programs_->shortReadAt = c.shortReadAt;
    programs_->failRewindAt = c.failRewindAt;
    arena_.FailResize(c.failResizeAt);
    SwapEngine engine(arena_, &ems_, programs_.get(), process_);
    // Puts the engine's cleanup on the process's exit chain; the storage checks below depend on
    // it, since no one calls SwapRelease in this test.
    engine.Install();
    ASSERT_TRUE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
    EXPECT_EQ(RunExpectingExit(engine), c.code);
    EXPECT_EQ(programs_->calls.size(), 1u);
    // The exit handler gave the storage back on the way out.
    EXPECT_FALSE(engine.EmsInUse || engine.DiskInUse);
    EXPECT_FALSE(fs::exists(swapPath_));
    arena_.FailResize(0);
    // Back to a whole image for the next case.
    ASSERT_EQ(arena_.ResizeBlock(MemoryArena::kPspSegment,
                                 static_cast<std::uint16_t>((arena_.HeapTop() - MemoryArena::kPspSegment * 16) / 16)),
              0);
    // A failed return leaves the image incomplete, so it is copied back by hand; otherwise the
    // next case would start from damaged memory.
    std::copy(before_.begin(), before_.end(), arena_.Bytes().begin() + MemoryArena::kSwapBoundary);
  }
}

// The request in the resident part records the path and the command tail as DOS's fields
// hold them; the program is started with both whole.
TEST_F(SwapEngineTest, RunResultTheRequestAndWhatTheProgramGets) {
  ems_.Configure({});
  struct Case {
    std::size_t pathLength, tailLength;
    int childResult;
    std::uint16_t result;
    std::size_t pathRecorded, tailRecorded;
  };
  const Case cases[] = {
      {20, 126, 0, 0, 20, 126},                          // a command tail that fills its 126 characters
      {20, 127, 0, 0, 20, 126},                          // one longer is recorded cut, and run whole
      {63, 10, 0, 0, 63, 10},   {20, 0, 11, 11, 20, 0},  // the start's DOS error comes back as the result
      {70, 10, 0, 0, 63, 10},                            // a deeper path than the field holds still runs
      {300, 10, 0, 0, 63, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathLength);
    // This test keeps one fake for all its cases, so the list is emptied for the count of one
    // below to hold.
    programs_->calls.clear();
    childResult_ = c.childResult;
    SwapEngine engine(arena_, &ems_, programs_.get(), process_);
    ASSERT_TRUE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
    // The leading slash counts towards the length, hence one letter fewer.
    const std::string path = "/" + std::string(c.pathLength - 1, 'p');
    std::string tail;
    // Cycling through the alphabet makes a tail that is shifted or cut at the wrong place differ
    // from the expected one.
    for (std::size_t i = 0; i < c.tailLength; ++i) tail += static_cast<char>('a' + i % 26);
    EXPECT_EQ(engine.SwapRun(path, tail), c.result);
    ASSERT_EQ(programs_->calls.size(), 1u);
    EXPECT_EQ(programs_->calls[0].path, path);
    EXPECT_EQ(programs_->calls[0].tail, tail);
    // The recorded copy may be cut while the started program gets the full text: a path of 70
    // characters is recorded as its first 63 but passed on whole.
    EXPECT_EQ(engine.RecordedPath(), path.substr(0, c.pathRecorded));
    EXPECT_EQ(engine.RecordedTail(), tail.substr(0, c.tailRecorded));
    EXPECT_EQ(ImageNow(), before_);
    engine.SwapRelease();
  }
}

TEST_F(SwapEngineTest, ExitHandlerRemovesTheSwapFileAfterAnError) {
  ems_.Configure({.present = false});
  SwapEngine engine(arena_, &ems_, programs_.get(), process_);
  engine.Install();
  ASSERT_TRUE(engine.SwapPrepare(arena_.HeapTop(), swapPath_));
  ASSERT_TRUE(fs::exists(swapPath_));
  // SwapRelease is not called here, so the file can only disappear through the handler that
  // Install registered.
  EXPECT_THROW(process_.Exit(3), ProcessEnded);
  EXPECT_FALSE(fs::exists(swapPath_));
  EXPECT_FALSE(engine.DiskInUse);
}

TEST(MemoryArenaTest, BlockResizeSplitsAndJoinsFreeMemory) {
  MemoryArena arena;
  ASSERT_TRUE(arena.LoadImage(std::vector<std::uint8_t>(1000, 1)));
  const std::uint16_t psp = MemoryArena::kPspSegment;
  const std::uint16_t full = arena.BlockParagraphs(psp);
  // The 1000 image bytes take 63 paragraphs of 16 bytes, 62.5 rounded up, on top of the space from
  // the PSP to the image and the extra paragraphs.
  EXPECT_EQ(full, (MemoryArena::kImageOffset - psp * 16) / 16 + 63 + MemoryArena::kExtraParagraphs);
  const std::size_t freeAtLoad = arena.FreeAboveProgram().size();
  // The added 1 is the header paragraph of the free block that follows the program's block.
  EXPECT_EQ(freeAtLoad, MemoryArena::kSize - (psp + full + 1) * 16u);

  EXPECT_EQ(arena.ResizeBlock(psp, 0x100), 0);
  EXPECT_EQ(arena.BlockParagraphs(psp), 0x100);
  // The free space grows by exactly what the block gave up, because the old free block's header is
  // absorbed when the new one is written lower down.
  EXPECT_EQ(arena.FreeAboveProgram().size(), freeAtLoad + (full - 0x100) * 16u) << "one free block, joined";
  EXPECT_EQ(arena.ResizeBlock(psp, 0x80), 0);
  EXPECT_EQ(arena.ResizeBlock(psp, full), 0);
  EXPECT_EQ(arena.FreeAboveProgram().size(), freeAtLoad);

  std::uint16_t largest = 0;
  // The request is bound to fail, but it still reports the largest size the block could have,
  // which the next resize then asks for.
  EXPECT_EQ(arena.ResizeBlock(psp, 0xFFFF, &largest), MemoryArena::kNotEnoughMemory);
  EXPECT_EQ(largest, MemoryArena::kTopSegment - psp) << "all of memory from the PSP up";
  EXPECT_EQ(arena.ResizeBlock(psp, largest), 0);
  EXPECT_EQ(arena.FreeAboveProgram().size(), 0u);
  EXPECT_EQ(arena.ResizeBlock(psp, full), 0);
  EXPECT_EQ(arena.FreeAboveProgram().size(), freeAtLoad);

  EXPECT_EQ(arena.ResizeBlock(0x0500, 10), MemoryArena::kMcbDestroyed) << "not a block";
  // A block's header lies in the paragraph just before it, so changing its first byte makes the
  // chain unreadable and even a shrink is refused.
  arena.Bytes()[(psp - 1) * 16] = 'x';
  EXPECT_EQ(arena.ResizeBlock(psp, 10), MemoryArena::kMcbDestroyed);
}

TEST(MemoryArenaTest, ImageTooLargeIsRefused) {
  MemoryArena arena;
  // The image starts at an offset, so one as large as the whole arena cannot fit. The refusal does
  // not prevent the next load.
  EXPECT_FALSE(arena.LoadImage(std::vector<std::uint8_t>(MemoryArena::kSize, 0)));
  EXPECT_TRUE(arena.LoadImage(std::vector<std::uint8_t>(kManuscriptSize, 0)));
}

TEST(ExpandedMemoryTest, PagesFrameAndMaps) {
  ExpandedMemory ems({.freePages = 4});
  std::uint16_t handle = 0;
  EXPECT_EQ(ems.AllocatePages(5, handle), ExpandedMemory::kNotEnoughPages);
  ASSERT_EQ(ems.AllocatePages(3, handle), 0);
  EXPECT_EQ(ems.FreePageCount(), 1);
  std::uint16_t frame = 0;
  ASSERT_EQ(ems.GetPageFrame(frame), 0);
  EXPECT_EQ(frame, ExpandedMemory::kFrameSegment);
  for (std::uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(ems.MapPage(0, page, handle), 0);
    // The three logical pages are written in turn through the same physical page, getting 10, 11
    // and 12. Logical page 2 is the one left mapped, which is the map saved below.
    ems.Frame(0)[0] = static_cast<std::uint8_t>(10 + page);
  }
  // Three pages were allocated, numbered 0 to 2, so 3 is the first one out of range; the frame's
  // physical pages end at 3 in the same way.
  EXPECT_EQ(ems.MapPage(0, 3, handle), ExpandedMemory::kLogicalOutOfRange);
  EXPECT_EQ(ems.MapPage(4, 0, handle), ExpandedMemory::kPhysicalOutOfRange);
  EXPECT_EQ(ems.MapPage(0, 0, handle + 1), ExpandedMemory::kInvalidHandle);
  ASSERT_EQ(ems.SavePageMap(handle), 0);
  ASSERT_EQ(ems.MapPage(1, 1, handle), 0);
  EXPECT_EQ(ems.Frame(1)[0], 11) << "a page keeps what was written through the frame";
  ASSERT_EQ(ems.MapPage(0, 0, handle), 0);
  EXPECT_EQ(ems.Frame(0)[0], 10);
  ASSERT_EQ(ems.RestorePageMap(handle), 0);
  EXPECT_EQ(ems.Frame(0)[0], 12) << "the saved map is back: logical page 2 in physical page 0";
  // Restoring uses the saved map up, so a second restore without another save has nothing to go
  // back to.
  EXPECT_EQ(ems.RestorePageMap(handle), ExpandedMemory::kNoSavedMap);
  EXPECT_EQ(ems.FreePages(handle), 0);
  EXPECT_EQ(ems.FreePageCount(), 4);
  EXPECT_EQ(ems.PagesInUse(), 0u);
  // The handle died with its pages, so freeing it twice is reported and does not raise the free
  // count again.
  EXPECT_EQ(ems.FreePages(handle), ExpandedMemory::kInvalidHandle);
}

}  // namespace
}  // namespace lectern
