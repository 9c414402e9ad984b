// A file-size limit (ulimit -f) with the real viewer in a pseudo-terminal: a send or a
// print that grows a file past it fails as a write error and the viewer goes on. The
// viewer is started with SIGXFSZ at its default, as a shell starts it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

constexpr rlim_t kLimit = 1024;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(FileSizeLimitInTerminal, ASendOrAPrintPastTheLimitFailsAndTheViewerGoesOn) {
  // The viewer starts here, so that the short name typed for the send lands here.
  const TempDirectory scratch(TempDirectory::Where::kCurrent);
  const std::string dir = scratch.Path();
  std::string error;
  const std::string viewer = MakeFixture(dir, "lectern-fixture", {}, error);  // 100 lines, some 2.5 KB
  ASSERT_FALSE(viewer.empty()) << error;
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<std::string, std::string>> answers;  // prompt on the status row, keys
    std::string message;
  };
  const Case cases[] = {
      {"send",
       dir + "/sent.txt",
       {{"<W>hole manuscript", "w"}, {"Filename to send to:", "sent.txt\r"}},
       "  File write error.  Press any key.  "},
      {"print",
       dir + "/printed.prn",
       {{"<H>ewlett Packard", "h"},
        {"<W>hole manuscript", "w"},
        {"Printing page length:", "\r"},
        {"Pause after each page", "\r"},
        {"Use alternative line drawing", "\r"}},
       "  Printing failed.  Press any key.  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions options{.env = {{"LECTERN_PRINTER", dir + "/printed.prn"}}, .fileSizeLimit = kLimit};
    PtySession session(viewer, {}, options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor([&] { return session.RowText(25).rfind(" L:", 0) == 0; })) << session.ScreenText();
    session.Send(c.what == std::string("send") ? "t" : "p");
    for (const auto& [prompt, keys] : c.answers) {
      ASSERT_TRUE(session.WaitForText(25, prompt)) << session.ScreenText();
      session.Send(keys);
    }
    ASSERT_TRUE(session.WaitForText(25, c.message)) << session.ScreenText();
    // What fitted under the limit was written, and stays.
    EXPECT_EQ(Contents(c.file).size(), kLimit);
    session.Send(" ");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowText(25).rfind(" L:", 0) == 0; })) << session.ScreenText();
    session.Send("q");
    EXPECT_EQ(session.WaitExit(), 0);
    EXPECT_EQ(Contents(c.file).size(), kLimit) << "the file is kept when the viewer ends";
  }
}

}  // namespace
}  // namespace lectern::testing
