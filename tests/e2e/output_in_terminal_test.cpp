// Printing and sending to a file with the real viewer in a pseudo-terminal: the file
// that T writes and the bytes that P sends to the printer set by LECTERN_PRINTER.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
  TempDirectory scratch_{TempDirectory::Where::kCurrent};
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
  EXPECT_EQ(Contents(printed),
            Header(1) + FixtureLines(1, 54) + "\x0C" + Header(2) + FixtureLines(55, 100) + footLines);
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

// A print that does not get through is reported once the job ends, not passed over as
// printed: a command that takes the job and then fails (lp with no destination does), one
// that reads none of it, one that stops reading part way.
TEST_F(OutputInTerminal, APrintCommandThatFailsIsReported) {
  for (const char* setting : {"|false", "|true", "|head -c 100"}) {
    SCOPED_TRACE(setting);
    PtySession session(fixture_, {}, PtyOptions{.env = {{"LECTERN_PRINTER", setting}}});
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
}

// The pages of a paused print of page length 20 (eight text lines a page), 1 to last,
// each with its form feed.
std::string PausedPages(int last) {
  std::string pages;
  for (int page = 1; page <= last; ++page) pages += Header(page) + FixtureLines(8 * page - 7, 8 * page) + "\x0C";
  return pages;
}

// P to an HP printer, the whole manuscript, page length 20, a pause after each page.
void StartPausedPrint(PtySession& session) {
  session.Send("p");
  ASSERT_TRUE(session.WaitForText(25, "<H>ewlett Packard")) << session.ScreenText();
  session.Send("h");
  ASSERT_TRUE(session.WaitForText(25, "<W>hole manuscript")) << session.ScreenText();
  session.Send("w");
  ASSERT_TRUE(session.WaitForText(25, "Printing page length:")) << session.ScreenText();
  session.Send("20\r");
  ASSERT_TRUE(session.WaitForText(25, "Pause after each page")) << session.ScreenText();
  session.Send("y");
  ASSERT_TRUE(session.WaitForText(25, "Use alternative line drawing")) << session.ScreenText();
  session.Send("\r");
}

bool AskingForTheNextPage(PtySession& session) { return session.RowText(25).starts_with(" Continue with next page"); }

// Every page has reached the printer when the reader is asked about the next: a file holds
// it, a print command has it to read. "N" then ends the job with the pages so far.
TEST_F(OutputInTerminal, EachPageReachesThePrinterBeforeTheNextIsAskedFor) {
  struct Case {
    const char* what;
    std::string setting;
    std::string printed;
  } cases[] = {
      {"a file", dir_ + "/printed.prn", dir_ + "/printed.prn"},
      {"a command", "|tee " + dir_ + "/piped.prn", dir_ + "/piped.prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session(fixture_, {}, PtyOptions{.env = {{"LECTERN_PRINTER", c.setting}}});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForText(25, "<Q>uit")) << session.ScreenText();
    ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
    StartPausedPrint(session);
    for (int page = 1; page <= 3; ++page) {
      // The pages so far can be there only once this question has come, not before it.
      EXPECT_TRUE(session.WaitFor([&] {
        return AskingForTheNextPage(session) && Contents(c.printed) == PausedPages(page);
      })) << "after page "
          << page << ": " << Contents(c.printed).size() << " bytes\n"
          << session.ScreenText();
      session.Send(page < 3 ? "y" : "n");
    }
    ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
    EXPECT_EQ(Contents(c.printed), PausedPages(3));
    session.Send("q");
    EXPECT_EQ(session.WaitExit(), 0);
  }
}

// Ctrl-C, SIGTERM or a hang-up while a print through a command waits at its pause: the
// command is given up as Esc gives it up, stopped with everything it started and waited
// for, so that nothing takes the pages it has for the whole job (a pipeline into a
// spooler would print a cut-short document) and nothing outlives the viewer.
TEST_F(OutputInTerminal, TheEndOfTheViewerDuringAPrintGivesTheCommandUp) {
  const std::string pipeline = "|sh -c \"echo $$ >" + dir_ + "/group; cat | sh -c 'cat >" + dir_ +
                               "/got.prn; echo whole >" + dir_ + "/whole.prn'\"";
  const std::string sorting = "|sh -c \"echo $$ >" + dir_ + "/group; exec sort -o " + dir_ + "/whole.prn\"";
  const std::string sleeping = "|sh -c \"echo $$ >" + dir_ + "/group; exec sleep 30\"";
  enum class End { kCtrlC, kTerm, kHangUp };
  struct Case {
    const char* what;
    std::string setting;
    End end;
  } cases[] = {
      {"Ctrl-C, a pipeline", pipeline, End::kCtrlC},
      {"SIGTERM, a pipeline", pipeline, End::kTerm},
      {"SIGHUP, a pipeline", pipeline, End::kHangUp},
      {"Ctrl-C, sort -o", sorting, End::kCtrlC},
      {"SIGTERM, a command that never reads", sleeping, End::kTerm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"/group", "/got.prn", "/whole.prn"}) ::unlink((dir_ + name).c_str());
    PtySession session(fixture_, {}, PtyOptions{.env = {{"LECTERN_PRINTER", c.setting}}});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForText(25, "<Q>uit")) << session.ScreenText();
    ASSERT_TRUE(BackAtTheStatusLine(session)) << session.ScreenText();
    StartPausedPrint(session);
    ASSERT_TRUE(session.WaitFor([&] { return AskingForTheNextPage(session) && !Contents(dir_ + "/group").empty(); }))
        << session.ScreenText();
    if (c.setting == pipeline) {
      // The first page has gone through the pipeline: there is a cut-short job to print.
      ASSERT_TRUE(session.WaitFor([&] { return Contents(dir_ + "/got.prn") == PausedPages(1); }));
    }
    const pid_t group = std::stoi(Contents(dir_ + "/group"));
    std::optional<int> status;
    switch (c.end) {
      case End::kCtrlC:
        session.Send("\x03");
        status = session.WaitExit();
        ASSERT_TRUE(status && WIFEXITED(*status)) << session.ScreenText();
        EXPECT_EQ(WEXITSTATUS(*status), 255);
        break;
      case End::kTerm:
      case End::kHangUp:
        session.Signal(c.end == End::kTerm ? SIGTERM : SIGHUP);
        status = session.WaitExit();
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << session.ScreenText();
        EXPECT_EQ(WTERMSIG(*status), c.end == End::kTerm ? SIGTERM : SIGHUP);
        break;
    }
    EXPECT_TRUE(ProcessGroupEnded(group)) << "the print command outlived the viewer";
    // sort makes its output file at once; it must stay empty.
    EXPECT_EQ(Contents(dir_ + "/whole.prn"), "") << "the cut-short job was taken for a whole one";
  }
}

}  // namespace
}  // namespace lectern::testing
