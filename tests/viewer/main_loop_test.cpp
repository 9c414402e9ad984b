// Start-up, the key loop with its two tables, the quit question and the end of the run.
#include "viewer/main_loop.h"

#include <gtest/gtest.h>

#include "support/viewer_rig.h"
#include "viewer/app.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using testing::Document;
using testing::Help;
using testing::LoopEnd;
using testing::NumberedLines;
using testing::ViewerRig;

const PcKey kEnterKey = Plain(plain::kEnter), kEscKey = Plain(plain::kEsc);

// Counts the calls of every command hook, and whether find was asked to repeat.
struct HookLog {
  std::map<std::string, int> calls;
  std::vector<bool> findRepeats;
  bool findHasText = false;

  void Install(Viewer& viewer) {
    auto count = [this](const char* name) { return [this, name](Viewer&) { ++calls[name]; }; };
    viewer.hooks.PrintText = count("print");
    viewer.hooks.SendToFile = count("send");
    viewer.hooks.MainMenu = count("menu");
    viewer.hooks.InfoScreen = count("info");
    viewer.hooks.ShowHelp = count("help");
    viewer.hooks.ChooseProgram = count("launch");
    viewer.hooks.Find = [this](Viewer& v, FindMode mode) {
      // As find does: a repeat before any text was given is no find at all.
      if (mode == FindMode::kRepeat && !findHasText) return;
      findRepeats.push_back(mode == FindMode::kRepeat);
      // A find that got its text makes Enter repeat it.
      if (mode == FindMode::kNew) {
        findHasText = true;
        v.state.EnterRepeats = true;
      }
    };
  }
};

image::ImageSpec WithTitles(int titles) {
  image::ImageSpec spec = Document(NumberedLines(100));
  for (int i = 0; i < titles; ++i) {
    spec.sectionTitles.push_back("Part " + std::to_string(i + 1));
    spec.sectionStarts.push_back(static_cast<std::uint16_t>(1 + 10 * i));
  }
  return spec;
}

TEST(MainLoop, PlainQQuitsAtOnce) {
  for (PcKey q : {Plain('q'), Plain('Q')}) {
    ViewerRig rig(Document(NumberedLines(100)));
    rig.Start();
    const std::string status = rig.Row(25);
    EXPECT_EQ(rig.Press({q}), LoopEnd::kQuit);
    EXPECT_EQ(rig.Row(25), status);
  }
  // PgDn's scan code is the code of Q, but it is an extended key.
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  EXPECT_EQ(rig.Press({Extended(scan::kPgDn)}), LoopEnd::kKeysUsedUp);
  EXPECT_EQ(rig.state().TopLine, 23);
}

TEST(MainLoop, QuitEndsTheRunWithTheScreenHandedBack) {
  ViewerRig rig(Document(NumberedLines(100)));
  EXPECT_EQ(rig.RunToEnd({Extended(scan::kPgDn), Plain('q')}), 0);
  EXPECT_EQ(Snapshot(rig.memory(), {{0x07, '.'}}), Snapshot(TextMemory(25), {{0x07, '.'}}));
  EXPECT_FALSE(rig.toolkit.bios.CursorHidden());
  EXPECT_TRUE(rig.toolkit.bios.Blinking());
  EXPECT_EQ(rig.toolkit.bios.CursorColumn(), 1);
  EXPECT_EQ(rig.toolkit.bios.CursorRow(), 1);
}

TEST(MainLoop, EscAsksBeforeQuitting) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  const std::string status = rig.Row(25);
  rig.Press({kEscKey});
  EXPECT_EQ(rig.Row(25).substr(0, 17), "  Quit? (Y/N) Y  ");
  EXPECT_EQ(rig.Attrs(25, {{0x07, '.'}}).substr(0, 17), std::string(17, '.'));
  EXPECT_EQ(rig.toolkit.bios.CursorColumn(), 15);
  EXPECT_FALSE(rig.toolkit.bios.CursorHidden());

  // Answers that keep the viewer running put the status line back.
  for (PcKey answer : {Plain('n'), Plain('N'), kEscKey, Extended(scan::kAltF1 + 6)}) {  // Alt-F7 reads as N
    ViewerRig again(Document(NumberedLines(100)));
    again.Start();
    EXPECT_EQ(again.Press({kEscKey, Plain('x'), Extended(scan::kDown), answer}), LoopEnd::kKeysUsedUp);
    EXPECT_EQ(again.Row(25), status);
    EXPECT_TRUE(again.toolkit.bios.CursorHidden());
    EXPECT_EQ(again.state().TopLine, 1) << "keys other than the answers are dropped";
  }
  for (PcKey answer : {kEnterKey, Plain('y'), Plain('Y'), Extended(scan::kShiftF1 + 5)}) {  // Shift-F6 reads as Y
    ViewerRig quits(Document(NumberedLines(100)));
    EXPECT_EQ(quits.RunToEnd({kEscKey, answer}), 0);
    EXPECT_EQ(quits.terminal.KeysLeft(), 0u);
    EXPECT_FALSE(quits.toolkit.bios.CursorHidden());
  }
}

TEST(MainLoop, FirstScreenAndEscWithSectionTitles) {
  HookLog log;
  ViewerRig rig(WithTitles(2));
  log.Install(rig.viewer);
  rig.Start();
  EXPECT_EQ(log.calls["menu"], 1) << "the menu is the first screen";
  rig.Press({kEscKey, Plain('m'), Extended(scan::kF10), Extended(scan::kCtrlF1 + 6)});  // Ctrl-F7 reads as F10
  EXPECT_EQ(log.calls["menu"], 5);

  // With the menu installed, the first screen is the menu and Esc opens it again
  // rather than asking to quit; "c" goes back to the text.
  ViewerRig real(WithTitles(2));
  real.StartPastMenu();
  EXPECT_EQ(real.Text(2), "Line 1");
  EXPECT_NE(real.Row(1).find("<M>enu"), std::string::npos);
  EXPECT_EQ(real.Press({kEscKey}), LoopEnd::kKeysUsedUp);
  EXPECT_EQ(real.Row(25).find("Quit?"), std::string::npos);
  EXPECT_NE(real.Row(25).find("Select with arrow keys"), std::string::npos);

  // A colour number on the command line changes the scheme, not the first screen: the
  // menu comes first in that scheme, and the text after it.
  for (const char* colour : {"0", "3", "18"}) {
    SCOPED_TRACE(colour);
    HookLog coloured;
    ViewerRig counted(WithTitles(2), {.args = {colour}});
    coloured.Install(counted.viewer);
    counted.Start();
    EXPECT_EQ(coloured.calls["menu"], 1);

    ViewerRig withColour(WithTitles(2), {.args = {colour}});
    withColour.StartPastMenu();
    EXPECT_EQ(withColour.manuscript.SchemeNumber(), std::stoi(colour));
    EXPECT_EQ(withColour.Text(2), "Line 1");
    EXPECT_EQ(withColour.memory().Attr(1, 25), withColour.viewer.scheme.BarAttr);
    EXPECT_EQ(withColour.terminal.KeysLeft(), 0u) << "the menu took the c";
  }
}

TEST(MainLoop, MenuKeysNeedTwoTitles) {
  for (int titles : {0, 1}) {
    HookLog log;
    ViewerRig rig(WithTitles(titles));
    log.Install(rig.viewer);
    rig.Start();
    rig.Press({Plain('M'), Extended(scan::kF10)});
    EXPECT_EQ(log.calls["menu"], 0) << titles;
    EXPECT_EQ(rig.Text(2), "Line 1");
  }
}

TEST(MainLoop, CommandKeysReachTheirHooks) {
  HookLog log;
  ViewerRig rig(Document(NumberedLines(100)));
  log.Install(rig.viewer);
  rig.Start();
  rig.Press({Plain('i'), Plain('x'), Plain('h'), Extended(scan::kF1), Extended(scan::kF1 + 7)});  // F8 reads as B
  EXPECT_EQ(log.calls["info"], 1);
  EXPECT_EQ(log.calls["launch"], 1);
  EXPECT_EQ(log.calls["help"], 2);
  EXPECT_FALSE(rig.state().BlockShown) << "an extended key never acts as a plain one";
}

TEST(MainLoop, OutputKeysFollowThePermission) {
  const struct {
    int permission;
    int prints;
    int sends;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}};
  for (const auto& c : cases) {
    HookLog log;
    image::ImageSpec spec = Document(NumberedLines(10));
    spec.outputPermission = static_cast<std::uint8_t>(c.permission);
    ViewerRig rig(spec);
    log.Install(rig.viewer);
    rig.Start();
    rig.Press({Plain('p'), Plain('t')});
    EXPECT_EQ(log.calls["print"], c.prints) << c.permission;
    EXPECT_EQ(log.calls["send"], c.sends) << c.permission;
  }
}

TEST(MainLoop, EnterRepeatsTheFindUntilAnotherKey) {
  HookLog log;
  ViewerRig rig(WithTitles(2));
  log.Install(rig.viewer);
  rig.Start();
  // R and Ctrl-L with no search text do nothing.
  rig.Press({Plain('r'), Plain(plain::kCtrlL), kEnterKey});
  EXPECT_TRUE(log.findRepeats.empty());
  // F10 acts as M and leaves the repeating alone.
  rig.Press({Plain('f'), kEnterKey, kEnterKey, Extended(scan::kF10), kEnterKey, Plain('z'), kEnterKey, kEnterKey});
  EXPECT_EQ(log.findRepeats, (std::vector<bool>{false, true, true, true}));
  EXPECT_FALSE(rig.state().EnterRepeats);
  rig.Press({Plain('R'), Plain(plain::kCtrlL)});
  EXPECT_EQ(log.findRepeats.size(), 6u);
  EXPECT_TRUE(log.findRepeats.back());
  // Ctrl-J (a line feed, code 10) is not Enter: it is the other key that ends it.
  rig.Press({Plain('f'), Plain(plain::kCtrlJ), kEnterKey});
  EXPECT_EQ(log.findRepeats.size(), 7u);
  EXPECT_FALSE(rig.state().EnterRepeats);
}

TEST(MainLoop, PositionIsRefreshedAfterEveryKey) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  const std::string status = rig.Row(25);
  for (PcKey key : {Plain('z'), Extended(scan::kF1 + 4), Extended(scan::kAltF1 + 2), kEnterKey}) {
    rig.toolkit.screen.WriteAt(4, 25, 0x70, "##########");
    rig.Press({key});
    EXPECT_EQ(rig.Row(25), status);
  }
  // A command that moves without drawing still gets the right figures.
  rig.viewer.hooks.InfoScreen = [](Viewer& v) { v.state.TopLine = 78; };
  rig.Press({Plain('i')});
  EXPECT_EQ(rig.Row(25).substr(0, 13), " L:  100 100%");
}

// Upper-casing folds extended codes 61h..7Ah onto 41h..5Ah, so these keys act as others.
TEST(MainLoop, KeysThatActAsOthers) {
  const struct {
    const char* name;
    PcKey alias;
    PcKey original;
  } cases[] = {
      {"Alt-F1 is Up", Extended(scan::kAltF1), Extended(scan::kUp)},
      {"Alt-F9 is Down", Extended(scan::kAltF1 + 8), Extended(scan::kDown)},
      {"Space is Down", Plain(' '), Extended(scan::kDown)},
      {"Alt-F4 is Left", Extended(scan::kAltF1 + 3), Extended(scan::kLeft)},
      {"Alt-F6 is Right", Extended(scan::kAltF1 + 5), Extended(scan::kRight)},
      {"Ctrl-Right is Shift-F1", Extended(scan::kCtrlRight), Extended(scan::kShiftF1)},
      {"Tab is Shift-F1", Plain(plain::kTab), Extended(scan::kShiftF1)},
      {"Ctrl-Left is Del", Extended(scan::kCtrlLeft), Extended(scan::kDel)},
      {"Shift-Tab is Del", Extended(scan::kShiftTab), Extended(scan::kDel)},
      {"Alt-F10 is PgDn", Extended(scan::kAltF1 + 9), Extended(scan::kPgDn)},
      {"Alt-F2 is PgUp", Extended(scan::kAltF1 + 1), Extended(scan::kPgUp)},
      {"Ctrl-F10 is Home", Extended(scan::kCtrlF1 + 9), Extended(scan::kHome)},
      {"Ctrl-PgUp is Home", Extended(scan::kCtrlPgUp), Extended(scan::kHome)},
      {"Alt-F8 is End", Extended(scan::kAltF1 + 7), Extended(scan::kEnd)},
      {"Ctrl-PgDn is End", Extended(scan::kCtrlPgDn), Extended(scan::kEnd)},
      {"Shift-F3 is End", Extended(scan::kShiftF1 + 2), Extended(scan::kEnd)},
  };
  auto after = [](PcKey key) {
    ViewerRig rig(Document(NumberedLines(300)));
    rig.Start();
    rig.state().TopLine = 100;
    rig.state().HorizontalOffset = 20;
    DrawPage(rig.viewer);
    rig.Press({key});
    return std::pair<int, int>(rig.state().TopLine, rig.state().HorizontalOffset);
  };
  const std::pair<int, int> untouched(100, 20);
  for (const auto& c : cases) {
    const auto expected = after(c.original);
    EXPECT_NE(expected, untouched) << c.name;
    EXPECT_EQ(after(c.alias), expected) << c.name;
  }
  EXPECT_EQ(after(Extended(scan::kAltF1 + 2)), untouched) << "Alt-F3 reads as 4Ah, which has no action";
}

TEST(Startup, CommandLineScheme) {
  // Only the first six characters are read: "0000017x" is scheme 1.
  const struct {
    std::vector<std::string> args;
    int result;
  } cases[] = {
      {{}, -1},     {{"0"}, 0}, {{"18"}, 18}, {{"19"}, -2},      {{"-1"}, -2},      {{"abc"}, -2},     {{"5x"}, -2},
      {{" 5"}, -2}, {{""}, -2}, {{"+7"}, 7},  {{"0000017x"}, 1}, {{"1234567"}, -2}, {{"19", "x"}, -1}, {{"3", "4"}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSchemeArgument(c.args), c.result) << ::testing::PrintToString(c.args);
}

TEST(Startup, LineArgument) {
  // A line past the end is the end; ten digits are more than any line count.
  const struct {
    const char* text;
    int result;
  } cases[] = {
      {"1", 1},           {"57", 57}, {"0057", 57}, {"100", 100}, {"101", 100},
      {"999999999", 100}, {"0", -1},  {"", -1},     {"-3", -1},   {"+3", -1},
      {" 3", -1},         {"3x", -1}, {"%", -1},    {"1e3", -1},  {"1234567890", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLineArgument(c.text, 100), c.result) << c.text;
  EXPECT_EQ(ParseLineArgument("5", 0), 1) << "an empty book has its one place";
}

// The web page's address keeps the reader's place: the viewer opens the text there,
// past the menu, and tells the entry where the reader is after the first screen and
// after every key.
TEST(Startup, OpensAtAPlaceAndReportsEveryPlace) {
  for (int titles : {0, 2}) {
    HookLog log;
    ViewerRig rig(WithTitles(titles));
    log.Install(rig.viewer);
    std::vector<int> places;
    rig.viewer.hooks.positionShown = [&places](Viewer& v) { places.push_back(v.state.TopLine); };
    rig.viewer.openAt = 57;
    rig.Start();
    EXPECT_EQ(log.calls["menu"], 0) << titles;
    EXPECT_EQ(rig.Text(2), "Line 57") << titles;
    rig.Press({Extended(scan::kDown), Extended(scan::kPgDn), Plain('x')});
    EXPECT_EQ(places, (std::vector<int>{57, 58, 80, 80})) << titles;
  }
  ViewerRig past(Document(NumberedLines(100)));
  past.viewer.openAt = 5000;
  past.Start();
  EXPECT_EQ(past.Text(2), "Line 100");
}

// The keys a web page takes from the browser for the viewer; every other key stays the
// browser's.
TEST(MainLoop, KeysTheViewerReads) {
  const PcKey read[] = {Plain('a'),
                        Plain('Q'),
                        Plain(' '),
                        Plain('+'),
                        Plain('~'),
                        Plain(0x82),
                        Plain(plain::kBackspace),
                        Plain(plain::kTab),
                        Plain(plain::kEnter),
                        Plain(plain::kEsc),
                        Plain(plain::kCtrlS),
                        Plain(plain::kCtrlL),
                        Extended(scan::kUp),
                        Extended(scan::kDown),
                        Extended(scan::kLeft),
                        Extended(scan::kRight),
                        Extended(scan::kHome),
                        Extended(scan::kEnd),
                        Extended(scan::kPgUp),
                        Extended(scan::kPgDn),
                        Extended(scan::kIns),
                        Extended(scan::kDel),
                        Extended(scan::kShiftTab),
                        Extended(scan::kF1),
                        Extended(scan::kF10),
                        Extended(scan::kAltC),
                        Extended(scan::kCtrlPgUp),
                        Extended(scan::kCtrlPgDn),
                        Extended(scan::kCtrlLeft),
                        Extended(scan::kCtrlRight),
                        Extended(scan::kShiftF1),
                        Extended(scan::kShiftF1 + 2) /* Shift-F3 */,
                        Extended(scan::kAltF1) /* Alt-F1 reads as Up */,
                        Extended(scan::kCtrlF1 + 6) /* Ctrl-F7 reads as F10 */};
  for (const PcKey& k : read) EXPECT_TRUE(ViewerReadsKey(k)) << int(k.code) << (k.extended ? " extended" : "");
  const PcKey notRead[] = {Plain(4),
                           Plain(16),
                           Plain(18),
                           Plain(21),
                           Plain(plain::kCtrlJ),
                           Plain(127),  // Ctrl-D, -P, -R, -U, Ctrl-Enter, -Backspace
                           Extended(scan::kF1 + 4),
                           Extended(scan::kF1 + 5),
                           Extended(scan::kF1 + 2),
                           Extended(scan::kF11),  // F5, F6, F3, F11
                           Extended(scan::kF12),
                           Extended(scan::kAltD),
                           Extended(scan::kAltF),
                           Extended(0x9B),
                           Extended(0x9D),  // Alt-Left/Right
                           Extended(0x94) /* Ctrl-Tab */,
                           Extended(scan::kCtrlF1 + 4) /* Ctrl-F5 */,
                           Extended(scan::kCtrlHome),
                           Extended(0x83)};
  for (const PcKey& k : notRead) EXPECT_FALSE(ViewerReadsKey(k)) << int(k.code) << (k.extended ? " extended" : "");
}

// The entries refuse a bad number with this answer before they take the terminal (the
// end-to-end tests run the real one); a list of two is not refused but ignored.
TEST(Startup, BadSchemeNumberIsRefusedWithTheMessage) {
  for (const char* arg : {"19", "-1", "abc"}) EXPECT_EQ(SchemeArgumentRefusal({arg}), "Valid colours 0..18") << arg;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"0"}, {"18"}, {"19", "2"}})
    EXPECT_EQ(SchemeArgumentRefusal(args), std::nullopt) << ::testing::PrintToString(args);
  ViewerRig ignored(Document(NumberedLines(10)), {.args = {"19", "2"}});
  ignored.Start();
  EXPECT_EQ(ignored.viewer.scheme.BarAttr, 0x70);
  EXPECT_EQ(ignored.Text(2), "Line 1");
}

// A program run from the viewer may leave the display in a graphics mode; the display
// set-up brings back 80-column colour text, and leaves every text mode as it is.
TEST(Startup, DisplaySetUpLeavesGraphicsModes) {
  const struct {
    DisplayProfile profile;
    std::uint8_t modeFound;
    std::uint8_t modeAfter;
  } cases[] = {
      {DisplayProfile::ColourVga(), 0x12, 3},
      {DisplayProfile::ColourVga(), 0x13, 3},
      {DisplayProfile{Adapter::kVgaColour, 2}, 2, 2},
      {DisplayProfile::Monochrome(), 7, 7},
  };
  for (const auto& c : cases) {
    ViewerRig rig(Document(NumberedLines(100)), {.profile = c.profile});
    rig.Start();
    rig.toolkit.bios.SetVideoMode(c.modeFound);
    SetUpDisplay(rig.viewer);
    EXPECT_EQ(rig.toolkit.bios.GetVideoMode(), c.modeAfter) << int(c.modeFound);
    EXPECT_EQ(rig.state().ScreenRows, 25);
    EXPECT_TRUE(rig.toolkit.bios.CursorHidden());
    // The mode switch turned blinking on; on a colour display it goes off again.
    EXPECT_EQ(rig.toolkit.bios.Blinking(), rig.state().DisplayClass == DisplayKind::kMonochrome) << int(c.modeFound);
  }
}

TEST(Startup, StateAfterStartUp) {
  image::ImageSpec spec = Document(NumberedLines(50));
  spec.indent = 3;
  spec.sectionTitles = {"Short  ", "A longer title", "Mid"};
  spec.sectionStarts = {1, 10, 20};
  ViewerRig rig(spec, {.help = Help::kOnPath});
  rig.toolkit.bios.SetCursorPosition(1, 1);
  rig.toolkit.console.SetTextAttr(0x1E);
  *rig.commands.find = {
      .SearchText = "old", .SearchUpper = "OLD", .GlobalSearch = false, .SearchLine = 7, .ResumeLine = 9};
  rig.StartPastMenu();
  const ViewState& s = rig.state();
  EXPECT_EQ(s.TopLine, 1);
  EXPECT_EQ(s.TotalLines, 50);
  EXPECT_EQ(s.ScreenRows, 25);
  EXPECT_EQ(s.SavedTextAttr, 0x1E);
  EXPECT_EQ(s.IndentString, "   ");
  EXPECT_TRUE(s.HelpAvailable);
  EXPECT_EQ(s.HelpPath, testing::HelpDirs::Get().withHelp.Path() + "/HELP.DOC");
  EXPECT_EQ(rig.commands.menu->MenuSelection, 1);
  EXPECT_EQ(rig.commands.menu->MenuItemWidth, 14);
  EXPECT_EQ(rig.manuscript.SectionTitle(1), "Short         ");
  EXPECT_EQ(rig.manuscript.SectionTitle(3), "Mid           ");
  EXPECT_TRUE(rig.commands.find->SearchText.empty());
  EXPECT_TRUE(rig.commands.find->GlobalSearch);
  EXPECT_EQ(rig.commands.find->SearchLine, 1);
  EXPECT_EQ(rig.commands.find->ResumeLine, 0);
  EXPECT_TRUE(rig.commands.find->SearchUpper.empty());
  EXPECT_EQ(rig.toolkit.console.TextAttr(), rig.viewer.scheme.NormalAttr);
  EXPECT_TRUE(rig.toolkit.bios.CursorHidden());
  EXPECT_EQ(rig.Text(2), "   Line 1");

  // Printing and file output put IndentString before every line: never more than a row.
  spec.indent = 200;
  ViewerRig wide(spec);
  wide.StartPastMenu();
  EXPECT_EQ(wide.state().IndentString, std::string(80, ' '));
}

}  // namespace
}  // namespace lectern
