// Launch lines through the whole viewer: counting them on the page, the choice bar, the
// parse, the hand-over of the terminal, the return to the same screen with the image
// brought back whole, and the messages when a program does not run.
#include "launcher/launch_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pc/swap_engine.h"
#include "support/viewer_rig.h"
#include "viewer/block.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;
using testing::RigOptions;
using testing::ViewerRig;

// Scripted keys drive a whole ViewerRig, and the tests compare the programs run, the memory block,
// the terminal and the screen with what was there before. ParseLaunchLine is tested alone first;
// the other tests share LaunchTest, whose Open builds a rig around a page of text and installs a
// fake program that records the memory and swap files it finds while running. Open also changes
// the current directory of the test process, so a test that opens several rigs goes back to the
// old directory before each further one.
constexpr PcKey kEscKey = Plain(plain::kEsc);
constexpr PcKey kEnterKey = Plain(plain::kEnter);
constexpr PcKey kX = Plain('x');
constexpr PcKey kUp = Extended(scan::kUp);
constexpr PcKey kDown = Extended(scan::kDown);
constexpr PcKey kLeft = Extended(scan::kLeft);
constexpr PcKey kRight = Extended(scan::kRight);
// Shift-F1 to Shift-F10 have consecutive scan codes, so four past Shift-F1 is Shift-F5.
constexpr PcKey kShiftF5 = Extended(scan::kShiftF1 + 4);
constexpr PcKey kAnyKey = Plain(' ');

// The name comes back in upper case while the parameters keep theirs. Blanks between the two are
// dropped, but blanks after the last parameter stay: "view   my File.Txt " gives VIEW and "my
// File.Txt ".
TEST(ParseLaunchLine, OptionsNameAndParameters) {
  struct Case {
    const char* text;
    const char* name;
    const char* parameters;
    bool noPause, noSwap;
  };
  const Case cases[] = {
      {"[X:prog]Run it", "PROG", "", false, false},
      {"[X-S -p:edit notes.TXT]", "EDIT", "notes.TXT", true, true},
      {"[X  -p  -S  :x]", "X", "", true, true},
      {"[X -q:prog]", "PROG", "", false, false},       // another letter is ignored
      {"[X -p -s -s:prog]", "PROG", "", true, true},   // a third option is skipped text
      {"[X note -S:prog]", "PROG", "", false, false},  // options after text are not seen
      {"[X:view   my File.Txt ]", "VIEW", "my File.Txt ", false, false},
      {"[X:prog    ]", "PROG", "", false, false},                           // blanks only: no parameters
      {"[X:c:\\bin\\Tool.exe A]", "C:\\BIN\\TOOL.EXE", "A", false, false},  // a later ":" is the command's
      {"[X:a]b]", "A", "", false, false},
      {"[X:prog", "PROG", "", false, false},  // no "]": to the end of the line
      {"[Xprog]", "", "", false, false},      // no ":": no command
      {"[X:", "", "", false, false},
      {"[X -", "", "", false, false},
      {"[X", "", "", false, false},
  };
  for (const Case& c : cases) {
    const LaunchRequest r = ParseLaunchLine(ShortString(c.text));
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.parameters, c.parameters) << c.text;
    EXPECT_EQ(r.NoPause, c.noPause) << c.text;
    EXPECT_EQ(r.NoSwap, c.noSwap) << c.text;
  }
}

// A directory with the programs that launch lines name, put on PATH and made current.
class LaunchTest : public ::testing::Test {
 protected:
  // Pads the text to 40 lines, more than a 25-row screen shows, so the page is full. A filler line
  // carries its own line number and does not start with a bracket, so it never counts as a launch
  // line. Longer texts pass through unchanged.
  static std::vector<std::string> Page(std::vector<std::string> lines) {
    while (lines.size() < 40) lines.push_back("Filler " + std::to_string(lines.size() + 1));
    return lines;
  }
  // Replaces the previous rig, and with it the recorded calls. The current directory is saved on
  // each call: a second Open without going back first would save work_ as the place to return to,
  // and TearDown would then leave the process inside a temporary directory.
  void Open(std::vector<std::string> lines, RigOptions options = {}) {
    rig_ = std::make_unique<ViewerRig>(testing::Document(Page(std::move(lines))), options);
    rig_->process.SetEnv("PATH", bin_.Path());
    previous_ = fs::current_path();
    fs::current_path(work_.Path());
    rig_->Start();
    // Runs in place of the real program, at the one moment when a swapped-out viewer can be
    // observed: the size of its memory block and the number of swap files are noted for the test
    // to check afterwards.
    rig_->programs.program = [this](const FakePrograms::Call& call) {
      blockWhileRunning_ = rig_->arena->BlockParagraphs(MemoryArena::kPspSegment);
      swapFilesWhileRunning_ = SwapFiles();
      // Overwrites the memory the viewer gave up, as a real program might. An image that is intact
      // afterwards must therefore have been brought back, not merely left alone.
      for (std::uint8_t& b : rig_->arena->FreeAboveProgram()) b = 0xCC;
      // result_ is read at the time of the call, so a test may set it after Open. A path that does
      // not exist gives 2 whatever result_ holds.
      return fs::exists(call.path) ? result_ : 2;
    };
  }
  void TearDown() override {
    // An empty previous_ means that Open was not called or that the test has already gone back.
    // The directories are members and are removed after this, so the process is out of them by
    // then.
    if (!previous_.empty()) fs::current_path(previous_);
  }
  void Program(const std::string& name) {
    std::ofstream(bin_.Path() + "/" + name) << "#!/bin/sh\n";
    fs::permissions(bin_.Path() + "/" + name, fs::perms::owner_all);
  }
  // Counts the entries of the user's swap directory. A directory that was never created counts as
  // none.
  int SwapFiles() const {
    const fs::path dir = rig_->swapBase.Path() + "/lectern-" + std::to_string(geteuid());
    if (!fs::exists(dir)) return 0;
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  // Each element holds a row's text followed by its 80 attribute bytes, so a single comparison
  // covers characters and colours. ExpectScreen relies on this layout when it cuts at 80.
  std::vector<std::string> Screen() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= rig_->state().ScreenRows; ++r) {
      std::string attrs;
      for (int c = 1; c <= 80; ++c) attrs += static_cast<char>(rig_->memory().Attr(c, r));
      rows.push_back(rig_->Row(r) + attrs);
    }
    return rows;
  }
  // Rows that differ, each shown once, so that a failure stays readable.
  void ExpectScreen(const std::vector<std::string>& expected) const {
    const std::vector<std::string> now = Screen();
    ASSERT_EQ(now.size(), expected.size());
    for (std::size_t r = 0; r < now.size(); ++r) {
      if (now[r] == expected[r]) continue;
      // Reports the first differing row and stops. When the 80 characters agree, the difference
      // lies in the attributes behind them, and the message says so.
      ADD_FAILURE() << "row " << r + 1 << " is\n  [" << now[r].substr(0, 80) << "]\nnot\n  ["
                    << expected[r].substr(0, 80) << "]"
                    << (now[r].substr(0, 80) == expected[r].substr(0, 80) ? " (colours)" : "");
      return;
    }
  }
  // Gives the attribute shared by all 80 columns, or 0xFF when they are mixed. A comparison with
  // the bar's colour thus also proves that the bar spans the full width.
  std::uint8_t RowAttr(int row) const {
    const std::uint8_t first = rig_->memory().Attr(1, row);
    for (int c = 2; c <= 80; ++c)
      if (rig_->memory().Attr(c, row) != first) return 0xFF;
    return first;
  }
  std::vector<std::string> Ran() const {
    std::vector<std::string> names;
    for (const auto& call : rig_->programs.calls) names.push_back(fs::path(call.path).filename().string());
    return names;
  }

  // Members are destroyed in reverse order, so the rig goes before the directories it was set up
  // with.
  testing::TempDirectory bin_, work_;
  std::unique_ptr<ViewerRig> rig_;
  fs::path previous_;
  int result_ = 0;
  std::uint16_t blockWhileRunning_ = 0;
  // Starts at -1 so that "no program ran" cannot be mistaken for "ran without a swap file".
  int swapFilesWhileRunning_ = -1;
};

TEST_F(LaunchTest, HookIsInstalled) {
  Open({"text"});
  EXPECT_TRUE(static_cast<bool>(rig_->viewer.hooks.ChooseProgram));
}

TEST_F(LaunchTest, OneLaunchLineRunsAtOnceAndTheViewerComesBackAsItWas) {
  Program("prog");
  Open({"Intro", "Two", "Three", "Four", "[X:prog My File.TXT]Run the program", "After"});
  rig_->Press({kDown, Plain('b'), kDown});  // a marked block and a moved page
  const ViewState before = rig_->state();
  const std::vector<std::string> screen = Screen();
  const std::uint16_t fullBlock = rig_->arena->BlockParagraphs(MemoryArena::kPspSegment);
  // A copy, because the fake program overwrites the arena while it runs.
  const std::vector<std::uint8_t> image(rig_->arena->Image(), rig_->arena->Image() + rig_->arena->ImageSize());

  // The page has a single launch line, so X starts it without the bar; the second key answers the
  // return prompt.
  rig_->Press({Plain('X'), kAnyKey});
  ASSERT_EQ(Ran(), std::vector<std::string>{"prog"}) << "the upper-cased name finds the lower-case file";
  // The expected path is canonical, with links resolved, since the temporary directory may itself
  // be reached through one.
  EXPECT_EQ(rig_->programs.calls[0].path, fs::canonical(bin_.Path() + "/prog").string());
  EXPECT_EQ(rig_->programs.calls[0].args, (std::vector<std::string>{"My", "File.TXT"}));
  // Swapped out: only the resident part stayed, and the swap went to expanded memory.
  EXPECT_EQ(blockWhileRunning_, (MemoryArena::kSwapBoundary - MemoryArena::kPspSegment * 16) / 16);
  EXPECT_EQ(swapFilesWhileRunning_, 0);
  EXPECT_EQ(rig_->arena->BlockParagraphs(MemoryArena::kPspSegment), fullBlock);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), rig_->arena->Image()));

  EXPECT_EQ(rig_->terminal.Suspends(), 1);
  EXPECT_EQ(rig_->terminal.Resumes(), 1);
  EXPECT_EQ(rig_->terminal.NormalScreen().find("Executing PROG\r\n"), 0u);
  EXPECT_NE(rig_->terminal.NormalScreen().find(kReturnPrompt), std::string::npos);
  EXPECT_EQ(rig_->terminal.NormalKeys(), 1);
  ExpectScreen(screen);  // text, marks and colours as before
  EXPECT_EQ(rig_->state().TopLine, before.TopLine);
  EXPECT_EQ(rig_->state().BlockFirst, before.BlockFirst);
  EXPECT_EQ(rig_->state().BlockLast, before.BlockLast);
  EXPECT_EQ(rig_->state().BlockShown, before.BlockShown);
  // Both keys were used: one by the viewer, one by the return prompt.
  EXPECT_EQ(rig_->terminal.KeysLeft(), 0u);
}

TEST_F(LaunchTest, NoLaunchLineOnlyRedraws) {
  Program("prog");
  // A small x, a blank before the bracket, and a launch line just below the page.
  std::vector<std::string> lines = {"[x:prog]small", " [X:prog]indented"};
  // A 25-row screen shows 23 lines of text. Padding to 23 makes the line added next number 24, the
  // first one off the page.
  lines.resize(23, "text");
  lines.push_back("[X:prog]next page");
  Open(lines);
  const std::vector<std::string> screen = Screen();
  rig_->Press({kX});
  EXPECT_TRUE(Ran().empty());
  EXPECT_EQ(rig_->terminal.Suspends(), 0);
  ExpectScreen(screen);
}

TEST_F(LaunchTest, SeveralLaunchLinesAreChosenWithTheBar) {
  for (const char* name : {"one", "two", "three"}) Program(name);
  const std::vector<std::string> lines = {"Top", "[X:one]First", "text", "[X:two]Second", "[X:three]Third"};
  struct Case {
    const char* name;
    std::vector<PcKey> keys;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"Enter on the first", {kEnterKey}, {"one"}},
      {"X on the second", {kDown, kX}, {"two"}},
      {"Down wraps from the last", {kDown, kDown, kDown, kEnterKey}, {"one"}},
      {"Up wraps from the first", {kUp, kEnterKey}, {"three"}},
      {"Right and Left as Down and Up", {kRight, kRight, kLeft, kEnterKey}, {"two"}},
      {"Esc runs nothing", {kEscKey}, {}},
      {"Shift-F5 ends without a choice", {kDown, kShiftF5}, {}},
      {"extended Enter's code ends too", {Extended(plain::kEnter)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(lines);
    const std::vector<std::string> screen = Screen();
    rig_->terminal.PushKey(kX);
    for (const PcKey& k : c.keys) rig_->terminal.PushKey(k);
    // The return prompt appears only after a program has run. In the other cases this extra key
    // would reach the viewer as a command.
    if (!c.ran.empty()) rig_->terminal.PushKey(kAnyKey);
    rig_->Press({});
    EXPECT_EQ(Ran(), c.ran);
    ExpectScreen(screen);  // the status line and the rows back as they were
    fs::current_path(previous_);
    // Cleared once the directory is restored, so that TearDown has nothing left to undo.
    previous_.clear();
  }
}

TEST_F(LaunchTest, PromptAndBarShowWhereTheyShould) {
  Program("one");
  Open({"Top", "[X:one]First", "text", "[X:one]Second"});
  rig_->terminal.PushKeys({kX});
  // The keys run out while the bar waits for one, which leaves the prompt and the bar on the
  // screen to be examined.
  EXPECT_EQ(rig_->Press({}), testing::LoopEnd::kKeysUsedUp);
  EXPECT_EQ(rig_->Row(25), kSelectPrompt);
  EXPECT_EQ(RowAttr(25), MakeAttr(14, 4));
  // Text starts on row 2, below the top row, so the launch lines, 2 and 4 of the document, stand
  // on rows 3 and 5.
  EXPECT_EQ(RowAttr(3), MakeAttr(0, 3)) << "the bar on the first launch line";
  EXPECT_EQ(rig_->Text(3), "First") << "characters unchanged";
  EXPECT_NE(RowAttr(5), MakeAttr(0, 3));
  fs::current_path(previous_);
  // A fresh rig, as the first one stopped in the middle of its choice. Open sets previous_ again,
  // so it need not be cleared here.
  Open({"Top", "[X:one]First", "text", "[X:one]Second"});
  rig_->Press({kX, kDown});
  EXPECT_EQ(RowAttr(5), MakeAttr(0, 3));
  EXPECT_NE(RowAttr(3), MakeAttr(0, 3)) << "the row it left in its own colours again";
}

// A terminal made shorter while the bar waits shows the prompt on its new bottom row, and
// the bar still moves and chooses; the screen takes the new height afterwards.
TEST_F(LaunchTest, PromptShowsOnTheBottomRowOfATerminalMadeShorter) {
  Program("one");
  RigOptions options;
  options.rows = 40;
  Open({"Top", "[X:one]First", "text", "[X:one]Second"}, options);
  std::string bottom;
  rig_->terminal.OnPresent([this, &bottom](const TextMemory& memory) {
    // The two heights differ only between the resize and the moment the viewer adopts the new
    // size. Later presents do not overwrite the captured row.
    if (memory.Rows() != rig_->terminal.Rows()) bottom = ScreenRowText(memory, rig_->terminal.Rows());
  });
  rig_->terminal.PushKey(kX);
  // Queued behind X, so the new size arrives while the bar is already waiting.
  rig_->terminal.PushResize(25, 80);
  rig_->Press({kDown, kEnterKey, kAnyKey});
  EXPECT_EQ(bottom, kSelectPrompt);
  ASSERT_EQ(Ran(), std::vector<std::string>{"one"});
  EXPECT_EQ(rig_->state().ScreenRows, 25);
  EXPECT_EQ(rig_->Text(3), "First");
  EXPECT_NE(rig_->Row(25).find("<Q>uit"), std::string::npos);
}

TEST_F(LaunchTest, MonochromePromptAndBar) {
  Program("one");
  RigOptions options;
  options.profile = DisplayProfile::Monochrome();
  Open({"Top", "[X:one]First", "[X:one]Second"}, options);
  rig_->Press({kX});
  EXPECT_EQ(RowAttr(25), MakeAttr(0, 7));
  EXPECT_EQ(RowAttr(3), MakeAttr(0, 7));
}

TEST_F(LaunchTest, ReturnsInTheRowsItHad) {
  Program("prog");
  for (const int rows : {25, 43, 50, 60}) {
    SCOPED_TRACE(rows);
    RigOptions options;
    options.rows = rows;
    std::vector<std::string> lines = {"[X:prog]Run"};
    // The tallest screen, 60 rows, shows 58 lines; 80 lines fill the page at every height tried.
    lines.resize(80, "text");
    Open(lines, options);
    const std::vector<std::string> screen = Screen();
    rig_->Press({kX, kAnyKey});
    EXPECT_EQ(Ran().size(), 1u);
    EXPECT_EQ(rig_->state().ScreenRows, rows);
    ExpectScreen(screen);
    fs::current_path(previous_);
    previous_.clear();
  }
}

// PgDn to the end of a 300-line book leaves line 287 at the top of a last page that is
// partly empty; a program run from there gives that page back. Only a terminal that
// changed its height meanwhile moves it, so that the taller page is full again.
TEST_F(LaunchTest, ComesBackToThePartlyEmptyLastPage) {
  Program("prog");
  struct Case {
    const char* name;
    int rowsAfter;  // the terminal's height when the program has ended
    int top;
  };
  const Case cases[] = {
      {"same height", 25, 287},
      {"taller: the last page fills", 30, 300 - 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = testing::NumberedLines(300);
    lines[289] = "[X:prog]Run";
    Open(lines);
    const PcKey kPgDn = Extended(scan::kPgDn);
    // Each PgDn moves 22 lines, one fewer than the page shows: 1 + 13 * 22 = 287.
    for (int i = 0; i < 13; ++i) rig_->terminal.PushKey(kPgDn);
    rig_->Press({});
    ASSERT_EQ(rig_->state().TopLine, 287);
    const std::vector<std::string> screen = Screen();
    // Takes the place of the program set by Open, so the terminal changes its height while the
    // viewer is suspended.
    rig_->programs.program = [this, &c](const FakePrograms::Call&) {
      rig_->terminal.SetSize(c.rowsAfter, 80);
      return 0;
    };
    rig_->Press({kX, kAnyKey});
    ASSERT_EQ(Ran().size(), 1u);
    EXPECT_EQ(rig_->state().ScreenRows, c.rowsAfter);
    EXPECT_EQ(rig_->state().TopLine, c.top);
    if (c.rowsAfter == 25) ExpectScreen(screen);
    EXPECT_EQ(rig_->Text(2), "Line " + std::to_string(c.top));
    fs::current_path(previous_);
    previous_.clear();
  }
}

TEST_F(LaunchTest, OptionsSkipTheSwapAndThePause) {
  Program("prog");
  struct Case {
    const char* line;
    bool swapped, paused;
  };
  const Case cases[] = {
      {"[X -S:prog]", false, true},
      {"[X -p:prog]", true, false},
      {"[X-p-s:prog]", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Open({c.line});
    // The block before the run. The fake program sees a smaller one if the viewer was swapped out
    // and the same one if not.
    const std::uint16_t full = rig_->arena->BlockParagraphs(MemoryArena::kPspSegment);
    rig_->ems.Configure({.present = false});  // a swap would need a swap file
    rig_->terminal.PushKey(kX);
    // Pushed only when a pause is expected. The checks on NormalKeys and KeysLeft then show that
    // the prompt took it, or that no prompt came.
    if (c.paused) rig_->terminal.PushKey(kAnyKey);
    rig_->Press({});
    ASSERT_EQ(Ran().size(), 1u);
    EXPECT_EQ(blockWhileRunning_ != full, c.swapped);
    EXPECT_EQ(swapFilesWhileRunning_, c.swapped ? 1 : 0);
    EXPECT_EQ(SwapFiles(), 0) << "the swap file is gone after the run";
    EXPECT_EQ(rig_->terminal.NormalKeys(), c.paused ? 1 : 0);
    EXPECT_EQ(rig_->terminal.KeysLeft(), 0u);
    fs::current_path(previous_);
    previous_.clear();
  }
}

TEST_F(LaunchTest, NoSwapStorageRunsTheProgramBesideTheViewer) {
  Program("prog");
  Open({"[X:prog]"});
  rig_->ems.Configure({.present = false});
  // With expanded memory gone as well, there is nowhere to swap to. The program still runs, and
  // the viewer's block keeps its full size.
  rig_->programs.noSwapDirectory = true;
  const std::uint16_t full = rig_->arena->BlockParagraphs(MemoryArena::kPspSegment);
  rig_->Press({kX, kAnyKey});
  ASSERT_EQ(Ran().size(), 1u);
  EXPECT_EQ(blockWhileRunning_, full);
}

TEST_F(LaunchTest, ProgramsThatDoNotRunGetTheirMessage) {
  Program("prog");
  struct Case {
    const char* line;
    // What the fake program returns for a file that exists. MISSING has no file, so its 0 plays no
    // part.
    int result;
    std::vector<std::pair<int, std::string>> rows;
  };
  const Case cases[] = {
      {"[X:missing]", 0, {{10, "MISSING not found.  Press any key."}}},
      {"[X:prog]",
       8,
       {{10, "Not enough memory to run program."},
        {11, "Consider increasing the availability of"},
        {12, "either EMS memory or disk space on current drive."},
        {13, "Press any key."}}},
      {"[X:prog]", 11, {{10, "Cannot execute PROG   Press any key."}}},
      {"[X:prog]", SwapEngine::kSwapFailed, {{10, "Cannot execute PROG   Press any key."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + std::to_string(c.result));
    Open({c.line});
    result_ = c.result;
    const std::vector<std::string> screen = Screen();
    rig_->terminal.PushKey(kX);
    // The message waits for a key: the script runs out there.
    EXPECT_EQ(rig_->Press({}), testing::LoopEnd::kKeysUsedUp);
    for (const auto& [row, text] : c.rows) {
      // Messages are centred: the 14 characters of "Press any key." start at offset 33. Offsets
      // into the row count from 0 and Attr's columns from 1, hence the + 1 below.
      const std::size_t start = (80 - text.size()) / 2;
      EXPECT_EQ(rig_->Row(row).substr(start, text.size()), text);
      EXPECT_EQ(rig_->memory().Attr(static_cast<int>(start) + 1, row), MakeAttr(14, 0));
    }
    EXPECT_EQ(rig_->Text(1), "") << "on a cleared screen";
    fs::current_path(previous_);
    previous_.clear();

    // With the key there, the viewer's screen comes back.
    Open({c.line});
    result_ = c.result;
    rig_->Press({kX, kAnyKey});
    // The key was taken by the message on the viewer's own screen, not by a return prompt on the
    // normal one.
    EXPECT_EQ(rig_->terminal.NormalKeys(), 0) << "no pause after a failure";
    ExpectScreen(screen);
    fs::current_path(previous_);
    previous_.clear();
  }
}

// Parameters that do not fit the 126 characters of a command line are not cut short:
// the program would get other arguments (another file to work on) than the line names.
TEST_F(LaunchTest, ParametersTooLongForACommandLineAreNotRunCut) {
  Program("prog");
  std::string fits, tooLong;
  // The words run from arg11 to arg31: 21 words of 5 characters and 20 blanks make 125. One more
  // word with its blank makes 131, past the limit.
  for (int i = 1; i <= 21; ++i) fits += (i > 1 ? " arg" : "arg") + std::to_string(i + 10);  // 125 characters
  tooLong = fits + " arg99";
  ASSERT_EQ(fits.size(), 125u);
  struct Case {
    std::string options, parameters;
    bool runs;
  } cases[] = {
      {"", fits, true},
      {"", tooLong, false},
      {"-S ", fits, true},
      {"-S ", tooLong, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + std::to_string(c.parameters.size()));
    Open({"[X " + c.options + ":prog " + c.parameters + "]Run it"});
    rig_->terminal.PushKey(kX);
    // The script ends after X in both outcomes: a program that ran stops at the return prompt, a
    // refused one at its message.
    EXPECT_EQ(rig_->Press({}), testing::LoopEnd::kKeysUsedUp);
    if (c.runs) {
      ASSERT_EQ(Ran().size(), 1u);
    } else {
      EXPECT_TRUE(Ran().empty());
      // The message is centred, so its leading blanks are stripped before the comparison.
      EXPECT_EQ(rig_->Text(10).substr(rig_->Text(10).find_first_not_of(' ')), "Cannot execute PROG   Press any key.");
    }
    fs::current_path(previous_);
    previous_.clear();
  }
}

TEST_F(LaunchTest, RunTimeErrorAfterPrepareStillRemovesTheSwapFile) {
  Program("prog");
  Open({"[X -p:prog]"});
  // Without expanded memory the swap has to go to a file, which is what must be gone at the end.
  rig_->ems.Configure({.present = false});
  rig_->programs.program = [this](const FakePrograms::Call&) -> int {
    EXPECT_EQ(SwapFiles(), 1);
    // Leaves by throwing ProcessEnded, so the lambda returns no value and the normal way back from
    // the program is never taken. The swap file must be removed while the exception unwinds or
    // before it is thrown.
    rig_->process.Exit(2);  // the viewer ends while the swap file exists
  };
  EXPECT_THROW(rig_->Press({kX}), ProcessEnded);
  EXPECT_EQ(SwapFiles(), 0);
}

}  // namespace
}  // namespace lectern
