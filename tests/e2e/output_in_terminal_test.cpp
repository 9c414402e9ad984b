// Printing and sending to a file with the real viewer in a pseudo-terminal: the file
// that T writes and the bytes that P sends to the printer set by LECTERN_PRINTER.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {


std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string FixtureLines(int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) text += "Line " + std::to_string(k) + " of the fixture.\r\n";
  return text;
}

std::string Header(int n) {
  const std::string number = std::to_string(n);
  return std::string(73 - number.size(), ' ') + number + ".\r\n\r\n\r\n\r\n\r\n\r\n";
}

class OutputInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    std::string error;
    fixture_ = MakeFixture(dir_, "lectern-fixture", {}, error);
    ASSERT_FALSE(fixture_.empty()) << error;
  }

  // Sends keys once text shows on the status row.
  static void Answer(PtySession& session, const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(session.WaitForText(25, prompt)) << session.ScreenText();
    session.Send(keys);
  }
  // P, the printer kind, the whole manuscript, and the offered answers to the rest.
  static void PrintWhole(PtySession& session, const std::string& kind) {
    session.Send("p");
    Answer(session, "<H>ewlett Packard", kind);
    Answer(session, "<W>hole manuscript", "w");
    Answer(session, "Printing page length:", "\r");
    Answer(session, "Pause after each page", "\r");
    Answer(session, "Use alternative line drawing", "\r");
  }
  // The status line is drawn again: its row starts with the position.
  static bool BackAtTheStatusLine(PtySession& session) {
    return session.WaitFor([&session] { return session.RowText(25).rfind(" L:", 0) == 0; });
  }

  // The viewer starts here, so that a short relative name reaches this directory.
  testing::ScratchDirectory scratch_;
  const std::string dir_ = scratch_.Path();
  std::string fixture_;
};

TEST_F(OutputInTerminal, TWritesTheWholeManuscriptToANamedFile) {
  PtySession session(fixture_, {});
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForText(25, "<Q>uit")) << session.ScreenText();
  ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
  session.Send("t");
  Answer(session, "<W>hole manuscript", "w");
  Answer(session, "Filename to send to:", "sent.txt\r");
  ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
  EXPECT_EQ(Contents(dir_ + "/sent.txt"), "\r\n\r\n" + FixtureLines(1, 100));
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST_F(OutputInTerminal, PSendsThePrintToTheFileThatLecternPrinterNames) {
  const std::string printed = dir_ + "/printed.prn";
  PtySession session(fixture_, {}, PtyOptions{.env = {{"LECTERN_PRINTER", printed}}});
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForText(25, "<Q>uit")) << session.ScreenText();
  ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
  PrintWhole(session, "h");
  ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
  // 54 lines on the first page, 46 on the second, filled up to its foot.
  std::string footLines;
  for (int i = 0; i < 14; ++i) footLines += "\r\n";
  EXPECT_EQ(Contents(printed), Header(1) + FixtureLines(1, 54) + "\x0C" + Header(2) + FixtureLines(55, 100) + footLines);
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST_F(OutputInTerminal, APrinterThatCannotBeOpenedIsNotReadyAndTheViewerGoesOn) {
  for (const std::string& setting : {dir_ + "/missing/printed.prn", std::string("|no-such-print-command -x")}) {
    SCOPED_TRACE(setting);
    PtySession session(fixture_, {}, PtyOptions{.env = {{"LECTERN_PRINTER", setting}}});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForText(25, "<Q>uit")) << session.ScreenText();
    session.Send("p");
    ASSERT_TRUE(session.WaitForText(25, "Printer not ready.  Press any key.")) << session.ScreenText();
    session.Send(" ");
    ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
    session.Send("q");
    EXPECT_EQ(session.WaitExit(), 0);
  }
}

// A print command that takes the job and then fails (lp with no destination does) is
// reported once the job ends, not passed over as printed.
TEST_F(OutputInTerminal, APrintCommandThatFailsIsReported) {
  PtySession session(fixture_, {}, PtyOptions{.env = {{"LECTERN_PRINTER", "|false"}}});
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForText(25, "<Q>uit")) << session.ScreenText();
  ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
  PrintWhole(session, "e");
  ASSERT_TRUE(session.WaitForText(25, "Printing failed.  Press any key.")) << session.ScreenText();
  session.Send(" ");
  ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace lectern::testing
