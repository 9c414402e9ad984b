// The section menu, the information window and the help panel of the real viewer in a
// pseudo-terminal.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

// Sections start at lines 1, 30 and 60. The titles are padded to 15, so the menu's
// single column starts at column 34 and its entries stand in rows 13 to 15.
constexpr int kMenuColumn = 34, kFirstEntryRow = 13;

class MenusInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    Fixture fixture;
    fixture.sectionTitles = {"Getting started", "Reading", "Finding"};
    fixture.sectionStarts = {1, 30, 60};
    fixture.infoLines = {"Information for the fixture"};
    std::string error;
    program_ = MakeFixture(dir_, "lectern-sections", fixture, error);
    ASSERT_FALSE(program_.empty()) << error;
    std::ofstream(dir_ + "/HELP.DOC") << "Keys: the fixture's own help\r\nno label here\r\n";
  }
  // The viewer runs in the fixture's directory, so the HELP.DOC found is the one there
  // (and not one beside the test binary).
  std::unique_ptr<PtySession> Start() {
    PtyOptions options;
    options.env["PATH"] = "/usr/bin:/bin";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    auto session = std::make_unique<PtySession>(program_, std::vector<std::string>{}, options);
    std::filesystem::current_path(before);
    return session;
  }

  static bool ShowsMenu(PtySession& session) {
    return session.WaitFor([&] {
      return session.RowText(25).find("Select with arrow keys") != std::string::npos &&
             Trimmed(session.RowText(kFirstEntryRow + 2)).find("Finding") != std::string::npos;
    });
  }
  // The page from line top is up, under its title bar and over the status line.
  static bool ShowsPage(PtySession& session, int top) {
    return session.WaitFor([&] {
      return session.RowText(25).find("<Q>uit") != std::string::npos &&
             Trimmed(session.RowText(2)) == "Line " + std::to_string(top) + " of the fixture." &&
             Trimmed(session.RowText(24)) == "Line " + std::to_string(top + 22) + " of the fixture.";
    });
  }
  // The entry whose colours differ from the others'.
  static int SelectedEntry(PtySession& session) {
    const CellColours a = session.Colours(kFirstEntryRow, kMenuColumn);
    const CellColours b = session.Colours(kFirstEntryRow + 1, kMenuColumn);
    const CellColours c = session.Colours(kFirstEntryRow + 2, kMenuColumn);
    if (b == c && a != b) return 1;
    if (a == c && b != a) return 2;
    if (a == b && c != a) return 3;
    return 0;
  }

  TempDirectory temp_;
  const std::string dir_ = temp_.Path();
  std::string program_;
};

TEST_F(MenusInTerminal, MenuJumpsAndReopensOnTheSameEntry) {
  auto session = Start();
  ASSERT_TRUE(session->Started());
  ASSERT_TRUE(ShowsMenu(*session)) << session->ScreenText();
  EXPECT_NE(session->RowText(kFirstEntryRow).find("Getting started"), std::string::npos);
  EXPECT_EQ(SelectedEntry(*session), 1);

  session->Send("\x1b[B");  // Down
  EXPECT_TRUE(session->WaitFor([&] { return SelectedEntry(*session) == 2; })) << session->ScreenText();
  session->Send("\r");
  EXPECT_TRUE(ShowsPage(*session, 30)) << session->ScreenText();
  EXPECT_NE(session->RowText(1).find("Reading"), std::string::npos) << session->RowText(1);

  session->Send("m");
  ASSERT_TRUE(ShowsMenu(*session)) << session->ScreenText();
  EXPECT_EQ(SelectedEntry(*session), 2);
  session->Send("c");
  EXPECT_TRUE(ShowsPage(*session, 30)) << session->ScreenText();
}

TEST_F(MenusInTerminal, InformationWindowAndHelpPanel) {
  auto session = Start();
  ASSERT_TRUE(ShowsMenu(*session)) << session->ScreenText();
  session->Send("c");
  ASSERT_TRUE(ShowsPage(*session, 1)) << session->ScreenText();

  session->Send("i");
  EXPECT_TRUE(session->WaitForText(8, "Information for the fixture")) << session->ScreenText();
  session->Send("x");
  EXPECT_TRUE(session->WaitFor([&] { return Trimmed(session->RowText(8)) == "Line 7 of the fixture."; }))
      << session->ScreenText();
  EXPECT_TRUE(ShowsPage(*session, 1)) << session->ScreenText();

  session->Send("\x1bOP");  // F1
  EXPECT_TRUE(session->WaitForText(1, " Help ")) << session->ScreenText();
  EXPECT_TRUE(session->WaitForText(3, "Keys: the fixture's own help")) << session->ScreenText();
  EXPECT_TRUE(session->WaitForText(25, " Press any key ")) << session->ScreenText();
  // The label is drawn in its own colour.
  EXPECT_NE(session->Colours(3, 2), session->Colours(3, 8));
  session->Send(" ");
  EXPECT_TRUE(ShowsPage(*session, 1)) << session->ScreenText();
}

TEST_F(MenusInTerminal, QInTheMenuEndsTheProgramAndHandsTheTerminalBack) {
  auto session = Start();
  ASSERT_TRUE(ShowsMenu(*session)) << session->ScreenText();
  EXPECT_TRUE(session->AltScreen());
  session->Send("q");
  const std::optional<int> status = session->WaitExit();
  ASSERT_TRUE(status) << "still running:\n" << session->ScreenText();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(session->AltScreen());
  EXPECT_TRUE(session->CursorVisible());
  EXPECT_TRUE(session->EchoAndLineMode());
}

// A help file named in another case than HELP.DOC is found after the first screen is
// out: the title bar names F1 once the screen settles, and F1 opens the file.
TEST(HelpInTerminal, AHelpFileNamedInLowerCaseIsNamedOnTheTitleBar) {
  TempDirectory temp;
  const std::string dir = temp.Path();
  Fixture fixture;
  fixture.sectionTitles = {"Getting started"};
  fixture.sectionStarts = {1};
  std::string error;
  const std::string program = MakeFixture(dir, "lectern-one-section", fixture, error);
  ASSERT_FALSE(program.empty()) << error;
  std::filesystem::create_directory(dir + "/bin");
  std::ofstream(dir + "/bin/help.doc") << "Keys: found in lower case\r\n";
  PtyOptions options;
  options.env["PATH"] = dir + "/bin";
  // Started in the fixture's directory, where no HELP.DOC is.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  PtySession session(program, {}, options);
  std::filesystem::current_path(before);
  ASSERT_TRUE(session.Started());
  EXPECT_TRUE(session.WaitForText(1, " F1, <M>enu, <I>nfo ")) << session.ScreenText();
  session.Send("\x1bOP");  // F1
  EXPECT_TRUE(session.WaitForText(3, "Keys: found in lower case")) << session.ScreenText();
}

}  // namespace
}  // namespace lectern::testing
