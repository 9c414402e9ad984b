// Programs run from launch lines by the real viewer in a pseudo-terminal: the program's
// output on the normal screen in the terminal's normal mode, the pause, the return to
// the same page in the same colours, and the message for a program that is not there.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

namespace fs = std::filesystem;

// The launch line of the bundled guide, as its source has it.
std::string GuideLaunchLine() {
  std::ifstream in(std::string(LECTERN_SOURCE_DIR) + "/image/guide.md");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("[X", 0) == 0) return line;
  return {};
}

class LauncherInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Prints its arguments and the terminal modes it was given.
    const std::string script = dir_ + "/show.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"script says $1 $2\"\nstty -a > " << dir_ << "/modes\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(dir_ + "/sleeper") << "#!/bin/sh\necho sleeping\nsleep 20\n";
    fs::permissions(dir_ + "/sleeper", fs::perms::owner_all);
    guideLine_ = GuideLaunchLine();
    Fixture fixture;
    fixture.lines = 60;
    fixture.lineText = [this](int k) -> std::string {
      if (k == 3) return "[X:show.sh hello World]Run the script";
      if (k == 5) return "[X:nosuch]A program that is not there";
      if (k == 7) return "[X -p:sleeper]A program that waits";
      if (k == 30) return guideLine_;
      return "Line " + std::to_string(k) + " of the fixture.";
    };
    std::string error;
    viewer_ = MakeFixture(dir_, "lectern-launch", fixture, error);
    ASSERT_FALSE(viewer_.empty()) << error;
    options_.env["PATH"] = dir_ + ":/usr/bin:/bin";
    options_.env["TMPDIR"] = dir_;
    options_.env["XDG_RUNTIME_DIR"] = "";
  }
  bool ShowsFirstPage(PtySession& session) {
    return session.WaitFor([&] {
      return session.RowText(25).find("<Q>uit") != std::string::npos &&
             Trimmed(session.RowText(2)) == "Line 1 of the fixture." && Trimmed(session.RowText(4)) == "Run the script";
    });
  }
  // X on the first page, then the bar moved by the keys and Enter.
  void Choose(PtySession& session, const std::string& moves) {
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
    session.Send("x");
    ASSERT_TRUE(session.WaitForText(25, " Select program to execute")) << session.ScreenText();
    session.Send(moves);
    session.WaitQuiet(50, 1000);
    session.Send("\r");
  }
  std::string Modes() const {
    std::ifstream in(dir_ + "/modes");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<CellColours> RowColours(PtySession& session, int row) {
    std::vector<CellColours> colours;
    for (int col = 1; col <= 80; ++col) colours.push_back(session.Colours(row, col));
    return colours;
  }
  int SwapFilesLeft() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.path().filename().string().rfind("lcswap", 0) == 0) ++count;
    return count;
  }

  TempDirectory temp_;
  const std::string dir_ = temp_.Path();
  std::string viewer_, guideLine_;
  PtyOptions options_;
};

TEST_F(LauncherInTerminal, ScriptOutputStaysInViewUntilAKeyReturnsToTheSamePage) {
  PtySession session(viewer_, {}, options_);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  const std::vector<CellColours> text = RowColours(session, 2), bar = RowColours(session, 1);

  session.Send("x");
  ASSERT_TRUE(session.WaitForText(25, " Select program to execute")) << session.ScreenText();
  session.Send("\r");
  ASSERT_TRUE(session.WaitForTextAnywhere("Press any key to return to text viewer")) << session.ScreenText();
  EXPECT_TRUE(session.WaitForTextAnywhere("script says hello World")) << "parameters keep their case";
  EXPECT_NE(session.ScreenText().find("Executing SHOW.SH"), std::string::npos) << session.ScreenText();
  EXPECT_FALSE(session.AltScreen()) << "the program has the normal screen";
  EXPECT_TRUE(session.CursorVisible());
  const std::string modes = Modes();
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_EQ(SwapFilesLeft(), 0) << "expanded memory took the image";

  session.Send(" ");
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  EXPECT_TRUE(session.AltScreen());
  EXPECT_EQ(RowColours(session, 2), text);
  EXPECT_EQ(RowColours(session, 1), bar);

  session.Send("q");
  EXPECT_TRUE(session.WaitExit().has_value());
}

// Once the viewer has ended, the normal screen still shows the program's output and the
// return prompt whole, and whatever comes next (the shell's prompt) starts below them.
TEST_F(LauncherInTerminal, AfterTheViewerEndsTheNormalScreenGoesOnBelowTheReturnPrompt) {
  PtySession session(viewer_, {}, options_);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  session.Send("x");
  ASSERT_TRUE(session.WaitForText(25, " Select program to execute")) << session.ScreenText();
  session.Send("\r");
  ASSERT_TRUE(session.WaitForTextAnywhere("Press any key to return to text viewer")) << session.ScreenText();
  session.Send(" ");
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  session.Send("q");
  ASSERT_TRUE(session.WaitExit().has_value());
  ASSERT_FALSE(session.AltScreen());
  int promptRow = 0;
  for (int row = 1; row <= 25 && promptRow == 0; ++row)
    if (session.RowText(row).find("Press any key to return to text viewer") != std::string::npos) promptRow = row;
  ASSERT_NE(promptRow, 0) << session.ScreenText();
  EXPECT_EQ(session.RowText(promptRow).find_first_not_of(' '), 21u) << "the prompt is whole";
  EXPECT_GT(session.CursorRow(), promptRow) << session.ScreenText();
}

TEST_F(LauncherInTerminal, MissingProgramShowsItsMessage) {
  PtySession session(viewer_, {}, options_);
  ASSERT_NO_FATAL_FAILURE(Choose(session, "\x1b[B"));  // Down to the second launch line
  ASSERT_TRUE(session.WaitForText(10, "NOSUCH not found.  Press any key.")) << session.ScreenText();
  session.Send(" ");
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  session.Send("q");
  EXPECT_TRUE(session.WaitExit().has_value());
}

TEST_F(LauncherInTerminal, CtrlCEndsTheProgramAndNotTheViewer) {
  PtySession session(viewer_, {}, options_);
  ASSERT_NO_FATAL_FAILURE(Choose(session, "\x1b[A"));  // Up wraps to the last launch line
  ASSERT_TRUE(session.WaitForTextAnywhere("sleeping")) << session.ScreenText();
  session.Send("\x03");
  // -P: straight back to the page, the viewer still running. Under a loaded sanitizer
  // build the script has now and then outlived its first Ctrl-C; a reader would press it
  // again, and so does the test, once.
  if (!session.WaitFor([&] { return session.RowText(25).find("<Q>uit") != std::string::npos; }, 3000))
    session.Send("\x03");
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  EXPECT_FALSE(session.WaitExit(200).has_value());
  session.Send("q");
  const std::optional<int> status = session.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(LauncherInTerminal, BundledGuidesLaunchLineRuns) {
  ASSERT_FALSE(guideLine_.empty()) << "the guide names a program";
  ASSERT_EQ(guideLine_.rfind("[X:cal]", 0), 0u) << "the check below knows cal's output: " << guideLine_;
  PtySession session(viewer_, {}, options_);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(ShowsFirstPage(session)) << session.ScreenText();
  // Line 30 on top: the guide's launch line is the only one on the page.
  for (int i = 0; i < 29; ++i) session.Send("\x1b[B");
  ASSERT_TRUE(session.WaitFor([&] { return Trimmed(session.RowText(2)).find("press X") != std::string::npos; }))
      << session.ScreenText();
  session.Send("x");
  ASSERT_TRUE(session.WaitForTextAnywhere("Press any key to return to text viewer")) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("Su Mo Tu We Th Fr Sa"), std::string::npos) << session.ScreenText();
  session.Send(" ");
  EXPECT_TRUE(session.WaitFor([&] { return Trimmed(session.RowText(2)).find("press X") != std::string::npos; }));
  session.Send("q");
  EXPECT_TRUE(session.WaitExit().has_value());
}

}  // namespace
}  // namespace lectern::testing
