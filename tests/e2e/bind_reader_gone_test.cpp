// lectern-bind writing to a program that stops reading (lectern-bind --dump book | head):
// it ends as other tools do then, by SIGPIPE and without a word, and leaves no file of
// its other outputs half made.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/run_program.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

const std::string kBind = std::string(LECTERN_BIN_DIR) + "/lectern-bind";

TEST(BindReaderGone, EndsQuietlyAsOtherToolsDo) {
  const TempDirectory scratch;
  const std::string& dir = scratch.Path();
  ASSERT_FALSE(dir.empty());
  // A book whose dump is far larger than a pipe holds.
  const std::string source = std::string(LECTERN_CORPORA_DIR) + "/faq.txt", image = dir + "/faq.img";
  const Ran bound = RunProgram({kBind, "-o", image, source}, dir);
  ASSERT_TRUE(bound.status && WIFEXITED(*bound.status) && WEXITSTATUS(*bound.status) == 0) << bound.err;

  const std::string small = dir + "/small.txt";
  std::ofstream(small) << "A book of one line.\n";
  const std::vector<std::vector<std::string>> cases = {
      {kBind, "--dump", image},
      {kBind, "--dump", image, "-o", "-"},
      {kBind, "-o", "-", small},
      {kBind, "--exe", "-", image},
      {kBind, "--help"},
      {kBind, "--stats", small},
      // The file beside standard output is not put in place, and its temporary goes.
      {kBind, "-o", "-", "--exe", dir + "/reader", image},
  };
  for (const std::vector<std::string>& argv : cases) {
    std::string shown;
    for (std::size_t i = 1; i < argv.size(); ++i) shown += (i > 1 ? " " : "") + argv[i];
    SCOPED_TRACE(shown);
    const Ran ran = RunProgram(argv, dir, {.outputReaderGone = true});
    ASSERT_TRUE(ran.status) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*ran.status) && WTERMSIG(*ran.status) == SIGPIPE)
        << (WIFEXITED(*ran.status) ? "exit " + std::to_string(WEXITSTATUS(*ran.status)) : "signal");
    EXPECT_EQ(ran.err, "");
  }
  EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"empty-input", "faq.img", "small.txt"}));

  // As a shell runs it: head takes its line and the pipeline says nothing else.
  const Ran head = RunProgram({"/bin/sh", "-c", "'" + kBind + "' --dump '" + image + "' | head -n 1"}, dir);
  ASSERT_TRUE(head.status && WIFEXITED(*head.status));
  EXPECT_EQ(WEXITSTATUS(*head.status), 0);
  EXPECT_EQ(head.out, "@@title faq\n");
  EXPECT_EQ(head.err, "");
}

}  // namespace
}  // namespace lectern::testing
