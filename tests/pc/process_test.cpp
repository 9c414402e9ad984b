// The exit chain and the test process's end and environment.
#include "pc/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/memory_arena.h"
#include "support/test_process.h"
#include "support/test_support.h"

namespace lectern {
namespace {

// Exercises how a process ends, what it reads from its environment, and how the memory arena takes
// an image. The exit tests append a letter per handler to a string, so the final string shows both
// which handlers ran and in what order. TestProcess turns an exit into a thrown ProcessEnded once
// its chain has run, which lets a test carry on past it. The arena tests load an image and then
// look at the raw bytes around it.
TEST(ExitChain, RunsNewestFirstEachOnceSkippingRemoved) {
  ExitChain chain;
  std::string ran;
  chain.Install([&] { ran += 'a'; });
  const int b = chain.Install([&] { ran += 'b'; });
  chain.Install([&] { ran += 'c'; });
  chain.Remove(b);
  chain.RunAll();
  chain.RunAll();
  EXPECT_EQ(ran, "ca");
}

TEST(ExitChain, AFailingHandlerDoesNotStopTheOthers) {
  ExitChain chain;
  std::string ran;
  chain.Install([&] { ran += 'a'; });
  chain.Install([&] {
    ran += 'b';
    // Thrown after the letter is added, so the result shows that this handler ran as well as that
    // the older one still followed it.
    throw std::runtime_error("cleanup failed");
  });
  chain.Install([&] { ran += 'c'; });
  EXPECT_NO_THROW(chain.RunAll());
  EXPECT_EQ(ran, "cba");
}

TEST(ExitChain, AScopedHandlerRunsOnlyWhileItsScopeLasts) {
  ExitChain chain;
  std::string ran;
  chain.Install([&] { ran += 'a'; });
  {
    const ScopedExitHandler gone(chain, [&] { ran += 'x'; });
  }
  const ScopedExitHandler held(chain, [&] { ran += 'b'; });
  chain.RunAll();
  EXPECT_EQ(ran, "ba");
}

TEST(TestProcess, ExitRunsChainThenThrowsCode) {
  TestProcess process;
  bool ran = false;
  process.Exits().Install([&] { ran = true; });
  try {
    process.Exit(3);
  } catch (const ProcessEnded& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_TRUE(ran);
}

TEST(TestProcess, EnvironmentNamesMatchInUpperCaseFirst) {
  TestProcess process({"7"}, {{"PATH", "/bin:/usr/bin"}, {"lower", "x"}, {"Mixed", "m"}, {"MIXED", "M"}});
  EXPECT_EQ(process.GetEnv("path"), "/bin:/usr/bin");
  EXPECT_EQ(process.GetEnv("PATH"), "/bin:/usr/bin");
  // Both spellings exist with different values, so this shows the upper-case name being tried
  // before the name as written.
  EXPECT_EQ(process.GetEnv("Mixed"), "M");
  EXPECT_EQ(process.GetEnv("lower"), "x");  // only the name as written exists
  EXPECT_EQ(process.GetEnv("ABSENT"), "");
  EXPECT_EQ(process.Arguments(), std::vector<std::string>{"7"});
}

TEST(RealProcess, EnvironmentLookupUpperCasesTheName) {
  char name[] = "lectern";
  char arg[] = "12";
  char* argv[] = {name, arg, nullptr};
  RealProcess process(2, argv);
  EXPECT_EQ(process.Arguments(), std::vector<std::string>{"12"});
  ::setenv("LECTERN_TEST_VALUE", "upper", 1);
  ::setenv("lectern_test_only_lower", "lower", 1);
  EXPECT_EQ(process.GetEnv("lectern_test_value"), "upper");
  EXPECT_EQ(process.GetEnv("lectern_test_only_lower"), "lower");
  ::unsetenv("LECTERN_TEST_VALUE");
  ::unsetenv("lectern_test_only_lower");
  EXPECT_EQ(process.GetEnv("lectern_test_value"), "");
}

TEST(MemoryArena, LoadsImageAtItsOffsetOnlyWhenItFits) {
  MemoryArena arena;
  const std::vector<std::uint8_t> image = {1, 2, 3};
  ASSERT_TRUE(arena.LoadImage(image));
  EXPECT_EQ(arena.Bytes()[MemoryArena::kImageOffset + 2], 3);
  EXPECT_EQ(arena.ImageSize(), 3u);
  // One byte more than the room between the image offset and the end of the arena, the smallest
  // image that must be refused.
  const std::vector<std::uint8_t> huge(MemoryArena::kSize - MemoryArena::kImageOffset + 1, 9);
  EXPECT_FALSE(arena.LoadImage(huge));
  EXPECT_EQ(arena.ImageSize(), 3u);
  EXPECT_EQ(arena.Bytes().back(), 0);
}

// A new image after one whose pages were mapped from a file (as the reader of an
// executable maps them): all zeros again but for the new image and the chain, nothing
// of the file left.
TEST(MemoryArena, ANewImageClearsPagesMappedFromAFile) {
  ASSERT_TRUE(MemoryArena::kOwnMapping);
  MemoryArena arena;
  constexpr std::size_t kLength = 8192;
  const std::span<std::uint8_t> space = arena.ImageSpace(kLength);
  const testing::TempDirectory scratch;
  const std::string path = scratch.Path() + "/image";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened for mapping.
  std::ofstream(path, std::ios::binary) << std::string(kLength, '\xAB');
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // MAP_FIXED replaces the arena's own pages in place, and MAP_PRIVATE keeps later writes out of
  // the file.
  ASSERT_NE(mmap(space.data(), kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0), MAP_FAILED);
  close(fd);
  // Proves the file's bytes really show through the arena; without this the zero check below could
  // pass on pages that were never mapped.
  ASSERT_EQ(space[kLength - 1], 0xAB);

  const std::vector<std::uint8_t> image = {1, 2, 3};
  ASSERT_TRUE(arena.LoadImage(image));
  const std::span<std::uint8_t> bytes = arena.Bytes();
  EXPECT_EQ(bytes[MemoryArena::kImageOffset + 2], 3);
  EXPECT_TRUE(std::all_of(bytes.begin() + MemoryArena::kImageOffset + 3,
                          bytes.begin() + MemoryArena::kImageOffset + kLength, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace lectern
