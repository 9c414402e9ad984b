// What a program started from a launch line (or a print command) gets from the real
// viewer in a pseudo-terminal, and how the two share the terminal: job control under a
// real shell, the descriptors and signals a child starts with, names and parameters
// beyond ASCII, the "Executing" line, the keys and signals around the run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The command name of a process, as /proc has it.
std::string CommandOf(pid_t pid) {
  std::string name = Contents("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Whether a row reads text, blanks after it aside.
bool HasRow(const PtySession& session, const std::string& text, int rows = 25) {
  for (int row = 1; row <= rows; ++row)
    if (Trimmed(session.RowText(row)) == text) return true;
  return false;
}

// Two rows one under the other that read text: a line typed with echo on, and a
// program's copy of it.
bool ShowsTwice(const PtySession& session, const std::string& text, int rows = 25) {
  for (int row = 1; row < rows; ++row)
    if (Trimmed(session.RowText(row)) == text && Trimmed(session.RowText(row + 1)) == text) return true;
  return false;
}

class LaunchedPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    options_.env["PATH"] = dir_ + ":/usr/bin:/bin";
    options_.env["TMPDIR"] = dir_;
    options_.env["XDG_RUNTIME_DIR"] = "";
  }
  // A viewer whose first page holds one launch line, as line 2 (row 3), code page 437.
  std::string Viewer(const std::string& launchLine) {
    Fixture fixture;
    fixture.lines = 40;
    fixture.lineText = [&launchLine](int k) -> std::string {
      return k == 2 ? launchLine + "Run it" : "Line " + std::to_string(k) + " of the fixture.";
    };
    std::string error;
    const std::string path = MakeFixture(dir_, "lectern-launch-" + std::to_string(++viewers_), fixture, error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
  }
  // The probe under another name in the test's directory (or a directory under it).
  void Probe(const std::string& relative) {
    fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
    fs::create_symlink(LECTERN_CHILD_PROBE, dir_ + "/" + relative);
  }
  void Script(const std::string& name, const std::string& body) {
    std::ofstream(dir_ + "/" + name) << "#!/bin/sh\n" << body;
    fs::permissions(dir_ + "/" + name, fs::perms::owner_all);
  }
  static bool ShowsPage(PtySession& session) {
    return session.WaitFor([&] {
      return session.AltScreen() && session.RowText(25).find("<Q>uit") != std::string::npos &&
             Trimmed(session.RowText(2)) == "Line 1 of the fixture.";
    });
  }
  // The viewer on its first page; X runs the page's launch line.
  std::unique_ptr<PtySession> Launch(const std::string& viewer, const PtyOptions& options) {
    auto session = std::make_unique<PtySession>(viewer, std::vector<std::string>{}, options);
    EXPECT_TRUE(session->Started());
    EXPECT_TRUE(ShowsPage(*session)) << session->ScreenText();
    session->Send("x");
    return session;
  }
  std::unique_ptr<PtySession> Launch(const std::string& viewer) { return Launch(viewer, options_); }
  // An interactive bash with job control (prompt "lx$ ") that has started the viewer on a
  // page whose launch line runs cat, and X pressed: cat has the terminal.
  void CatUnderAShell(std::unique_ptr<PtySession>& started) {
    ASSERT_NO_FATAL_FAILURE(ViewerUnderAShell(started));
    PtySession& shell = *started;
    shell.Send("x");
    ASSERT_TRUE(shell.WaitForTextAnywhere("Executing CAT")) << shell.ScreenText();
  }
  // The same before X: the viewer on its page.
  void ViewerUnderAShell(std::unique_ptr<PtySession>& started) {
    const std::string viewer = Viewer("[X:cat]");
    PtyOptions options = options_;
    options.env["PS1"] = "lx$ ";
    options.env["HOME"] = dir_;
    options.env["HISTFILE"] = dir_ + "/history";
    options.env["PROMPT_COMMAND"] = "";
    started =
        std::make_unique<PtySession>("/bin/bash", std::vector<std::string>{"--norc", "--noprofile", "-i"}, options);
    PtySession& shell = *started;
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.WaitForTextAnywhere("lx$ ", 10000)) << shell.ScreenText();
    shell.Send(viewer + "\r");
    ASSERT_TRUE(ShowsPage(shell)) << shell.ScreenText();
  }
  // Ctrl-Z: the shell reports the job stopped and prompts again.
  static void StopTheJob(PtySession& shell) {
    shell.Send("\x1a");
    ASSERT_TRUE(shell.WaitFor([&] {
      return shell.ScreenText().find("Stopped") != std::string::npos &&
             Trimmed(shell.RowText(shell.CursorRow())) == "lx$";
    })) << shell.ScreenText();
  }
  static constexpr char kReturnPrompt[] = "Press any key to return to text viewer";

  TempDirectory temp_;
  const std::string dir_ = temp_.Path();
  PtyOptions options_;
  int viewers_ = 0;
};

// Ctrl-Z in a launched program, under a shell with job control: the program stops, and
// with it the viewer, which is the shell's job; the shell has the terminal in its own
// modes; fg gives the program the terminal back in the program's modes, and the viewer
// takes it only when the program has ended.
TEST_F(LaunchedPrograms, CtrlZStopsTheProgramAndFgGivesItTheTerminalBack) {
  std::unique_ptr<PtySession> started;
  ASSERT_NO_FATAL_FAILURE(CatUnderAShell(started));
  PtySession& shell = *started;
  shell.Send("hello\r");
  ASSERT_TRUE(shell.WaitFor([&] { return ShowsTwice(shell, "hello"); })) << shell.ScreenText();

  ASSERT_NO_FATAL_FAILURE(StopTheJob(shell));
  // What the shell's commands get: the modes the viewer found, echo, lines and signals on.
  shell.Send("echo modes=$(stty -a | tr ' ;' '\\n\\n' | grep -xE -e '-?(isig|icanon|echo)' | paste -sd, -)\r");
  ASSERT_TRUE(shell.WaitForTextAnywhere("modes=isig,icanon,echo")) << shell.ScreenText();

  shell.Send("fg\r");
  // The program's own process group is given the terminal again.
  ASSERT_TRUE(shell.WaitFor([&] {
    const pid_t group = shell.ForegroundGroup();
    return group > 0 && CommandOf(group) == "cat";
  })) << shell.ScreenText();
  shell.Send("world\r");
  ASSERT_TRUE(shell.WaitFor([&] { return ShowsTwice(shell, "world"); })) << shell.ScreenText();
  EXPECT_TRUE(shell.EchoAndLineMode());
  EXPECT_FALSE(shell.AltScreen()) << "the viewer's page is not drawn over the program";
  EXPECT_EQ(shell.ScreenText().find("<Q>uit"), std::string::npos) << shell.ScreenText();

  shell.Send("\x04");  // cat ends: the viewer asks for its key, then shows its page
  ASSERT_TRUE(shell.WaitForTextAnywhere(kReturnPrompt)) << shell.ScreenText();
  shell.Send(" ");
  ASSERT_TRUE(ShowsPage(shell)) << shell.ScreenText();
  shell.Send("q");
  ASSERT_TRUE(shell.WaitFor([&] { return !shell.AltScreen(); })) << shell.ScreenText();
  shell.Send("echo done-$?\r");
  EXPECT_TRUE(shell.WaitForTextAnywhere("done-0")) << shell.ScreenText();
}

// Stopped from outside (SIGTSTP: Ctrl-Z is a key of the viewer's own), the viewer hands
// its shell the terminal on the normal screen and in its modes, and fg gives it back to
// the viewer, its page drawn again.
TEST_F(LaunchedPrograms, AViewerStoppedFromOutsideHandsItsShellTheTerminal) {
  std::unique_ptr<PtySession> started;
  ASSERT_NO_FATAL_FAILURE(ViewerUnderAShell(started));
  PtySession& shell = *started;
  const pid_t viewer = shell.ForegroundGroup();
  ASSERT_GT(viewer, 0);
  ASSERT_EQ(kill(-viewer, SIGTSTP), 0);
  ASSERT_TRUE(shell.WaitFor([&] {
    return !shell.AltScreen() && shell.ScreenText().find("Stopped") != std::string::npos &&
           Trimmed(shell.RowText(shell.CursorRow())) == "lx$";
  })) << shell.ScreenText();
  EXPECT_TRUE(shell.CursorVisible());
  shell.Send("echo modes=$(stty -a | tr ' ;' '\\n\\n' | grep -xE -e '-?(isig|icanon|echo)' | paste -sd, -)\r");
  ASSERT_TRUE(shell.WaitForTextAnywhere("modes=isig,icanon,echo")) << shell.ScreenText();
  shell.Send("fg\r");
  ASSERT_TRUE(ShowsPage(shell)) << shell.ScreenText();
  EXPECT_FALSE(shell.EchoAndLineMode());
  shell.Send("q");
  ASSERT_TRUE(shell.WaitFor([&] { return !shell.AltScreen(); })) << shell.ScreenText();
  shell.Send("echo done-$?\r");
  EXPECT_TRUE(shell.WaitForTextAnywhere("done-0")) << shell.ScreenText();
}

// The shell ends the stopped job (kill %1): the program and the viewer end, and the
// viewer, in the background then, leaves the terminal's modes to the shell.
TEST_F(LaunchedPrograms, AStoppedJobThatItsShellEndsTakesTheProgramWithIt) {
  std::unique_ptr<PtySession> started;
  ASSERT_NO_FATAL_FAILURE(CatUnderAShell(started));
  PtySession& shell = *started;
  ASSERT_NO_FATAL_FAILURE(StopTheJob(shell));
  // A mode the reader changes meanwhile stays changed: the viewer ends in the background
  // and does not put back the modes it found at its start.
  shell.Send("stty -echoctl; kill %1; wait; stty -a | tr ' ;' '\\n\\n' | grep -x -e '-\\?echoctl' | sed 's/^/ctl=/'\r");
  ASSERT_TRUE(shell.WaitFor([&] { return HasRow(shell, "ctl=-echoctl") || HasRow(shell, "ctl=echoctl"); }))
      << shell.ScreenText();
  EXPECT_TRUE(HasRow(shell, "ctl=-echoctl")) << shell.ScreenText();
  shell.Send("echo cats=$(ps -o comm= -s $$ | grep -c -x cat)\r");
  EXPECT_TRUE(shell.WaitFor([&] { return HasRow(shell, "cats=0"); })) << shell.ScreenText();
}

// Nothing of the viewer's own reaches a child: no descriptor but 0, 1 and 2, no signal
// the viewer ignores or holds back, and a launched program owns the terminal it gets.
TEST_F(LaunchedPrograms, AChildStartsWithTheStandardDescriptorsAndSignalsOnly) {
  Probe("probe");
  auto session = Launch(Viewer("[X:probe]"));
  ASSERT_TRUE(session->WaitForTextAnywhere(kReturnPrompt)) << session->ScreenText();
  for (const char* line : {"program: probe", "fds: 0 1 2", "ignored: none", "blocked: none", "foreground: yes"})
    EXPECT_TRUE(HasRow(*session, line)) << line << "\n" << session->ScreenText();
  session->Send(" ");
  ASSERT_TRUE(ShowsPage(*session)) << session->ScreenText();

  // A print command, fed its job through a pipe on 0.
  const std::string report = dir_ + "/report";
  PtyOptions options = options_;
  options.env["LECTERN_PRINTER"] = std::string("|") + LECTERN_CHILD_PROBE + " --to " + report;
  PtySession printing(Viewer("[X:probe]"), {}, options);
  ASSERT_TRUE(ShowsPage(printing)) << printing.ScreenText();
  for (const auto& [prompt, keys] :
       std::vector<std::pair<std::string, std::string>>{{"", "p"},
                                                        {"<H>ewlett Packard", "e"},
                                                        {"<W>hole manuscript", "w"},
                                                        {"Printing page length:", "\r"},
                                                        {"Pause after each page", "\r"},
                                                        {"Use alternative line drawing", "\r"}}) {
    if (!prompt.empty()) {
      ASSERT_TRUE(printing.WaitForText(25, prompt)) << printing.ScreenText();
    }
    printing.Send(keys);
  }
  ASSERT_TRUE(printing.WaitFor([&] { return printing.RowText(25).rfind(" L:", 0) == 0; })) << printing.ScreenText();
  const std::string printed = Contents(report);
  EXPECT_NE(printed.find("fds: 0 1 2\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ignored: none"), std::string::npos) << printed;
  EXPECT_NE(printed.find("blocked: none"), std::string::npos) << printed;
}

// A launch line's name and parameters reach the system in the locale's encoding: the
// program is found by its name as the file system spells it, and gets its parameters as
// the reader reads them. A locale that cannot hold a character runs nothing.
TEST_F(LaunchedPrograms, NamesAndParametersBeyondAsciiInTheLocalesEncoding) {
  Probe("pr\u00fcf");
  const std::string viewer = Viewer("[X:pr\201f caf\x82.txt \232ber]");
  {
    auto session = Launch(viewer);
    ASSERT_TRUE(session->WaitForTextAnywhere(kReturnPrompt)) << session->ScreenText();
    for (const char* line : {"Executing PR\u00fcF", "program: pr\u00fcf", "arg 1: caf\u00e9.txt", "arg 2: \u00dcber"})
      EXPECT_TRUE(HasRow(*session, line)) << line << "\n" << session->ScreenText();
  }
  PtyOptions ascii = options_;
  ascii.env["LC_ALL"] = "C";
  auto session = Launch(viewer, ascii);
  // The viewer's own screen shows what ASCII has for the u-umlaut.
  ASSERT_TRUE(session->WaitForText(10, "Cannot execute PRuF   Press any key.")) << session->ScreenText();
  session->Send(" ");
  ASSERT_TRUE(ShowsPage(*session)) << session->ScreenText();
}

// What the viewer writes on the normal screen is drawn in its glyphs: a name holding
// Esc, BEL and codes from 128 on shows them, and none acts as a control.
TEST_F(LaunchedPrograms, TheExecutingLineShowsGlyphsNotControls) {
  auto session = Launch(Viewer("[X:\x1b[2J\x1b#8\x07\x90\xe1]"));
  ASSERT_TRUE(session->WaitForText(10, " not found.  Press any key.")) << session->ScreenText();
  session->Send(" ");
  ASSERT_TRUE(ShowsPage(*session)) << session->ScreenText();
  session->Send("q");
  ASSERT_TRUE(session->WaitExit().has_value());
  ASSERT_FALSE(session->AltScreen());
  // The normal screen again: the line stands as written, and nothing filled the screen.
  EXPECT_EQ(Trimmed(session->RowText(1)), "Executing \u2190[2J\u2190#8\u2022\u00c9\u00df") << session->ScreenText();
  EXPECT_EQ(session->ScreenText().find("EEEEEEEEEE"), std::string::npos) << session->ScreenText();
  // Not one control byte in the line as it was written (no bell, no Esc).
  const std::string& out = session->Output();
  const std::size_t start = out.find("Executing ");
  ASSERT_NE(start, std::string::npos);
  const std::string line = out.substr(start, out.find('\r', start) - start);
  for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << ::testing::PrintToString(line);
}

// Ctrl-C at the return prompt is Ctrl-Break, as at every other key wait: "^C", the
// terminal restored, exit code 255.
TEST_F(LaunchedPrograms, CtrlCAtTheReturnPromptEndsTheViewerAsAtEveryKeyWait) {
  Probe("probe");
  auto session = Launch(Viewer("[X:probe]"));
  ASSERT_TRUE(session->WaitForTextAnywhere(kReturnPrompt)) << session->ScreenText();
  session->Send("\x03");
  const std::optional<int> status = session->WaitExit();
  ASSERT_TRUE(status.has_value()) << session->ScreenText();
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_NE(session->ScreenText().find("^C"), std::string::npos) << session->ScreenText();
  EXPECT_FALSE(session->AltScreen());
  EXPECT_TRUE(session->EchoAndLineMode());
}

// SIGTERM or SIGHUP while a program runs: the program gets the same signal (and SIGKILL
// after a moment if it does not end), the terminal comes back, and the viewer ends
// without asking for its key.
TEST_F(LaunchedPrograms, AnEndingSignalGoesToTheProgramAndEndsTheViewer) {
  Script("sleeper", "echo $$ > " + dir_ + "/pid\necho running\nsleep 30\n");
  Script("stubborn", "trap '' TERM HUP\necho $$ > " + dir_ + "/pid\necho running\nwhile :; do sleep 1; done\n");
  struct Case {
    const char* program;
    int signal;
  };
  for (const Case& c :
       {Case{"sleeper", SIGTERM}, Case{"stubborn", SIGTERM}, Case{"sleeper", SIGHUP}, Case{"stubborn", SIGHUP}}) {
    SCOPED_TRACE(std::string(c.program) + " " + strsignal(c.signal));
    fs::remove(dir_ + "/pid");
    auto session = Launch(Viewer(std::string("[X:") + c.program + "]"));
    ASSERT_TRUE(session->WaitForTextAnywhere("running")) << session->ScreenText();
    ASSERT_TRUE(session->WaitFor([&] { return !Contents(dir_ + "/pid").empty(); }));
    const pid_t program = std::stoi(Contents(dir_ + "/pid"));
    session->Signal(c.signal);
    const std::optional<int> status = session->WaitExit(8000);
    ASSERT_TRUE(status.has_value()) << "the viewer waits for the program";
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), c.signal);
    EXPECT_EQ(session->ScreenText().find(kReturnPrompt), std::string::npos) << session->ScreenText();
    EXPECT_FALSE(session->AltScreen());
    EXPECT_TRUE(session->EchoAndLineMode());
    EXPECT_EQ(kill(program, 0), -1) << "the program is gone";
    EXPECT_EQ(errno, ESRCH);
  }
}

// A program in a deep directory of PATH (a Nix profile, a home directory's tree) is run
// by its whole path, swapped out or not.
TEST_F(LaunchedPrograms, AProgramDeepInPathRuns) {
  const std::string deep = "tree/" + std::string(50, 'd') + "/" + std::string(50, 'e');
  Probe(deep + "/deepprog");
  ASSERT_GT(fs::canonical(dir_ + "/" + deep).string().size(), 80u);
  PtyOptions options = options_;
  options.env["PATH"] = dir_ + "/" + deep + ":/usr/bin:/bin";
  for (const char* line : {"[X:deepprog]", "[X -s:deepprog]"}) {
    SCOPED_TRACE(line);
    auto session = Launch(Viewer(line), options);
    ASSERT_TRUE(session->WaitForTextAnywhere(kReturnPrompt)) << session->ScreenText();
    EXPECT_TRUE(HasRow(*session, "program: deepprog")) << session->ScreenText();
  }
}

}  // namespace
}  // namespace lectern::testing
