// The title bar, the status line, and the prompts and messages on the status row.
#include "viewer/bars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/viewer_rig.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using testing::Document;
using testing::Help;
using testing::NumberedLines;
using testing::ViewerRig;

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string StatusLine(const std::string& figures, const std::string& outputKeys) {
  return " L:" + figures + " \x18/\x19, PgUp/Dn,Hm,End, <F>ind, <R>epeat, " + outputKeys + " <Q>uit ";
}

TEST(Bars, BothBarsWithoutSections) {
  ViewerRig rig(Document(NumberedLines(100)), {.help = Help::kOnPath});
  rig.Start();
  EXPECT_TRUE(rig.state().HelpAvailable);
  // Without section titles the key list names H, even with a help file found.
  EXPECT_EQ(rig.Row(1), "Guide" + Blanks(59) + " <H>elp, <I>nfo ");
  EXPECT_EQ(rig.Row(25), StatusLine("   23  23%", "<P>rint, <T>o file,"));
  EXPECT_EQ(rig.Attrs(1, {{0x70, 'B'}}), std::string(80, 'B'));
  EXPECT_EQ(rig.Attrs(25, {{0x70, 'B'}}), std::string(80, 'B'));
}

TEST(Bars, StatusRowFollowsTheScreenHeight) {
  ViewerRig rig(Document(NumberedLines(100)), {.rows = 50});
  rig.Start();
  EXPECT_EQ(rig.Row(50), StatusLine("   48  48%", "<P>rint, <T>o file,"));
  EXPECT_EQ(rig.Text(49), "Line 48");
}

TEST(Bars, PositionShowsTheBottomLineAndItsPercentage) {
  ViewerRig rig(Document(NumberedLines(2222)));
  rig.Start();
  EXPECT_EQ(rig.Row(25).substr(0, 14), " L:   23   1% ");
  rig.Press({Extended(scan::kPgDn)});
  EXPECT_EQ(rig.Row(25).substr(0, 14), " L:   45   2% ");
  rig.Press({Extended(scan::kEnd)});
  EXPECT_EQ(rig.Row(25).substr(0, 14), " L: 2222 100% ");
}

TEST(Bars, OutputKeysFollowThePermission) {
  const std::pair<int, std::string> cases[] = {
      {0, Blanks(19)}, {1, "<P>rint, " + Blanks(10)}, {2, "<P>rint, <T>o file,"}, {3, Blanks(19)}};
  for (const auto& [permission, keys] : cases) {
    image::ImageSpec spec = Document(NumberedLines(10));
    spec.outputPermission = static_cast<std::uint8_t>(permission);
    ViewerRig rig(spec);
    rig.Start();
    EXPECT_EQ(rig.Row(25).substr(53, 19), keys) << permission;
  }
}

image::ImageSpec WithSections(std::vector<std::string> titles, std::vector<std::uint16_t> starts) {
  image::ImageSpec spec = Document(NumberedLines(200));
  spec.sectionTitles = std::move(titles);
  spec.sectionStarts = std::move(starts);
  return spec;
}

TEST(Bars, KeyListWithSectionsNamesF1OnlyWithAHelpFile) {
  const image::ImageSpec spec = WithSections({"Intro", "Use"}, {1, 50});
  ViewerRig withHelp(spec, {.help = Help::kOnPath});
  withHelp.StartPastMenu();
  EXPECT_EQ(withHelp.Row(1).substr(60), " F1, <M>enu, <I>nfo ");
  ViewerRig without(spec);
  without.StartPastMenu();
  EXPECT_FALSE(without.state().HelpAvailable);
  EXPECT_EQ(without.Row(1).substr(60), "     <M>enu, <I>nfo ");
}

// F1 is named for a help file whatever the case of its name: one named as written is
// known as the first screen is drawn; one named otherwise is found by the search that
// runs once that screen is out, before the first key, and the bars are drawn again
// then, or drawn with it where a menu comes first.
TEST(Bars, KeyListNamesF1ForAHelpFileNamedInAnyCase) {
  const struct {
    const char* file;  // on PATH, or none
    bool menuFirst;
    bool knownAsDrawn;
  } cases[] = {
      {"HELP.DOC", false, true},
      {"help.doc", false, false},
      {"Help.Doc", true, false},
      {nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "none");
    testing::TempDirectory here, onPath;
    if (c.file) onPath.Write(c.file, "Help\r\n");
    ViewerRig rig(c.menuFirst ? WithSections({"Intro", "Use"}, {1, 50}) : WithSections({"Intro"}, {1}));
    rig.process.SetEnv("PATH", onPath.Path());
    if (c.menuFirst) rig.terminal.PushKey(Plain('c'));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(here.Path());
    Startup(rig.viewer);
    if (!c.menuFirst) {
      EXPECT_EQ(rig.state().HelpAvailable, c.knownAsDrawn);
      EXPECT_EQ(rig.Row(1).substr(60, 5), c.knownAsDrawn ? " F1, " : "     ");
    }
    (void)rig.toolkit.console.KeyPressed();
    std::filesystem::current_path(before);
    EXPECT_EQ(rig.state().HelpPath, c.file ? onPath.Path() + "/" + c.file : "");
    EXPECT_EQ(rig.Row(1).substr(60), c.file ? " F1, <M>enu, <I>nfo " : "     <M>enu, <I>nfo ");
  }
}

TEST(Bars, SectionTitleIsCentredInTheGap) {
  ViewerRig rig(WithSections({"Intro", "Use"}, {10, 50}));
  rig.StartPastMenu();
  // The top line lies before the first section: its title is shown. "Guide" + 3 gives
  // the gap's left end 8, the key list starts right of 65.
  EXPECT_EQ(rig.Row(1), "Guide" + Blanks(27) + "\x15-Intro   " + Blanks(23) + "<M>enu, <I>nfo ");
  rig.state().TopLine = 50;
  ShowPosition(rig.viewer);
  EXPECT_EQ(rig.Row(1).find("\x15-Use"), 33u);
}

// The gap is cleared as the title changes, so the title bar after a move is exactly the
// title bar drawn afresh at the new place.
TEST(Bars, ShorterTitleLeavesNoRemains) {
  const std::string longTitle = "A rather long title of the first part";
  ViewerRig rig(WithSections({longTitle, "B"}, {1, 100}), {.help = Help::kOnPath});
  rig.StartPastMenu();
  ASSERT_NE(rig.Row(1).find(longTitle), std::string::npos);
  rig.Press({Plain('+')});
  EXPECT_EQ(rig.state().TopLine, 100);
  const std::string moved = rig.Row(1);
  EXPECT_EQ(moved.find("rather"), std::string::npos);
  rig.toolkit.screen.WriteAt(1, 1, 0x70, ShortString(std::string(80, '#')));
  DrawBars(rig.viewer);
  EXPECT_EQ(moved, rig.Row(1));
}

TEST(Bars, TitleTooLongForTheGapStaysBetweenTitleAndKeys) {
  image::ImageSpec spec = WithSections({std::string(40, 'T'), "B"}, {1, 100});
  spec.shortTitle = std::string(30, 'S');
  ViewerRig rig(spec, {.help = Help::kOnPath});
  rig.StartPastMenu();
  const std::string row = rig.Row(1);
  EXPECT_EQ(row.substr(0, 30), std::string(30, 'S'));
  EXPECT_EQ(row.substr(60), " F1, <M>enu, <I>nfo ");
  EXPECT_NE(row.find("\x15-TTT"), std::string::npos);
}

TEST(Bars, MessageWaitsForAKeyThenTheBarsReturn) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  const std::string status = rig.Row(25);
  EXPECT_THROW(ShowMessageWait(rig.viewer, "Cannot find HELP.DOC"), KeysExhausted);
  EXPECT_EQ(rig.Row(25), "  Cannot find HELP.DOC.  Press any key.  " + status.substr(41));
  EXPECT_EQ(rig.Attrs(25, {{0x1F, 'P'}, {0x70, 'B'}}), std::string(41, 'P') + std::string(39, 'B'));

  rig.terminal.PushKey(Extended(scan::kF1));
  ShowMessageWait(rig.viewer, "Done");
  EXPECT_EQ(rig.Row(25), status);

  // A message longer than the row is cut; nothing runs past the screen.
  EXPECT_THROW(ShowMessageWait(rig.viewer, ShortString(std::string(90, 'm'))), KeysExhausted);
  EXPECT_EQ(rig.Row(25), "  " + std::string(78, 'm'));
}

TEST(Bars, WriteCentred) {
  ViewerRig rig(Document(NumberedLines(10)));
  rig.Start();
  WriteCentred(rig.viewer, 1, 80, 5, 0x07, ShortString(std::string(80, 'w')));
  EXPECT_EQ(rig.Row(5), std::string(80, 'w'));
  WriteCentred(rig.viewer, 1, 80, 6, 0x07, "0123456789");
  EXPECT_EQ(rig.Row(6).find("0123456789"), 35u);
  WriteCentred(rig.viewer, 20, 10, 7, 0x07, "abc");
  EXPECT_EQ(rig.Row(7).find("abc"), 19u);
}

TEST(Bars, AskTextEditsAnAnswerOnTheStatusRow) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  const std::string status = rig.Row(25);
  ShortString text = "offered";

  rig.terminal.PushText("new");
  EXPECT_THROW(AskText(rig.viewer, "Text to find: ", text), KeysExhausted);
  EXPECT_EQ(rig.Row(25).substr(0, 18), " Text to find: new");

  rig.terminal.PushText("typed\r");
  AskText(rig.viewer, "Text to find: ", text);
  EXPECT_EQ(text, "typed");
  EXPECT_EQ(rig.viewer.PromptKey, plain::kEnter);
  EXPECT_EQ(rig.Row(25), status);
  EXPECT_TRUE(rig.toolkit.bios.CursorHidden());
  EXPECT_EQ(rig.toolkit.console.TextAttr(), rig.viewer.scheme.NormalAttr);

  rig.terminal.PushText("zzz\x1b");
  AskText(rig.viewer, "File name: ", text);
  EXPECT_EQ(text, "typed");
  EXPECT_EQ(rig.viewer.PromptKey, plain::kEsc);
  EXPECT_EQ(rig.Row(25), status);
}

TEST(Bars, ChoicePromptTakesOnlyItsAnswers) {
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  const std::string status = rig.Row(25);
  ChoiceQuestion question;
  question.text = " <G>lobal or <L>ocal search? G ";
  question.answers = "GL";
  question.attr = rig.viewer.scheme.PromptAttr;

  // While it waits: the question at column 1, the cursor shown on the default letter.
  EXPECT_THROW((void)ChoicePrompt(rig.viewer, question), KeysExhausted);
  EXPECT_EQ(rig.Row(25).substr(0, 31), " <G>lobal or <L>ocal search? G ");
  EXPECT_EQ(rig.toolkit.bios.CursorColumn(), 30);
  EXPECT_EQ(rig.toolkit.bios.CursorRow(), 25);
  EXPECT_FALSE(rig.toolkit.bios.CursorHidden());

  const struct {
    std::vector<PcKey> keys;
    std::uint8_t answer;
  } cases[] = {
      {{Plain('x'), Extended(scan::kAltL), Plain('l')}, 'L'},  // Alt-L is extended: ignored
      {{Plain(plain::kEnter)}, 'G'},
      {{Plain('g')}, 'G'},
      {{Extended(plain::kEsc), Plain(plain::kEsc)}, plain::kEsc},
  };
  for (const auto& c : cases) {
    for (PcKey key : c.keys) rig.terminal.PushKey(key);
    EXPECT_EQ(ChoicePrompt(rig.viewer, question), c.answer);
    EXPECT_EQ(rig.Row(25), status);
    EXPECT_TRUE(rig.toolkit.bios.CursorHidden());
    EXPECT_EQ(rig.terminal.KeysLeft(), 0u);
  }
}

TEST(Bars, RoundedPercentTakesHalvesUp) {
  const struct {
    double share;
    long percent;
  } cases[] = {{0.0, 0},   {0.125, 13},         {0.124, 12},     {0.995, 100},   {0.994, 99},
               {1.0, 100}, {159.0 / 600.0, 27}, {1.0 / 3.0, 33}, {2.0 / 3.0, 67}};
  for (const auto& c : cases) EXPECT_EQ(RoundedPercent(c.share), c.percent) << c.share;
  // The figures of every line of a full manuscript, as the maths library rounds them.
  for (int line = 0; line <= 16800; ++line) {
    const double share = static_cast<double>(line) / 16800.0;
    ASSERT_EQ(RoundedPercent(share), std::lround(share * 100.0)) << line;
  }
}

TEST(Bars, NumberTextAndTrimRight) {
  EXPECT_EQ(NumberText(23, 5), "   23");
  EXPECT_EQ(NumberText(0, 3), "  0");
  EXPECT_EQ(NumberText(123456, 4), "123456");
  ShortString s = "title   ";
  TrimRight(s);
  EXPECT_EQ(s, "title");
  s = "   ";
  TrimRight(s);
  EXPECT_EQ(s, "");
}

}  // namespace
}  // namespace lectern
