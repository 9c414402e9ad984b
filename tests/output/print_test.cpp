// The print command: the bytes that reach the printer port for HP and Epson, compared
// whole with the page layout or with golden streams, and every question and way out.
#include "output/printer.h"

#include <gtest/gtest.h>

#include "output/output_test_support.h"
#include "support/key_lists.h"
#include "support/viewer_rig.h"

namespace lectern {
namespace {

using namespace std::string_literals;
using testing::Document;
using testing::MarksDocument;
using testing::NumberedLines;
using testing::Readable;
using testing::Typed;
using testing::ViewerRig;

const PcKey kEnterKey = Plain(plain::kEnter), kEscKey = Plain(plain::kEsc);

const std::string kCrLf = "\r\n";
const std::string kFormFeed = "\x0C";

// The header of page n: its number at the right of 73 columns, a full stop, a line
// end and five empty lines.
std::string Header(int n) {
  const std::string number = std::to_string(n);
  std::string header = std::string(73 - number.size(), ' ') + number + ".";
  for (int i = 0; i < 6; ++i) header += kCrLf;
  return header;
}

std::string Lines(int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) text += "Line " + std::to_string(k) + kCrLf;
  return text;
}

std::string LineEnds(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kCrLf;
  return text;
}

std::string EpsonSetUp(int pageLength) { return "\033C"s + static_cast<char>(pageLength); }

// P, the kind, the scope, the page length (empty: the offered 66), then Enter to both
// yes/no questions unless more keys are given.
std::vector<PcKey> PrintKeys(char kind, char scope, const std::string& length, std::vector<PcKey> tail = {}) {
  std::vector<PcKey> keys = {Plain('p'), Plain(static_cast<std::uint8_t>(kind)),
                             Plain(static_cast<std::uint8_t>(scope))};
  for (const PcKey key : Typed(length)) keys.push_back(key);
  keys.push_back(kEnterKey);
  if (tail.empty()) tail = {kEnterKey, kEnterKey};
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

// Keys typed each when the viewer waits for one, so that none is taken for a key typed
// during the print.
void Press(ViewerRig& rig, const std::vector<PcKey>& keys) {
  for (const PcKey key : keys) rig.terminal.PushKeyWhenWaited(key);
  rig.Press({});
}

// Keys typed at once: the print sees them waiting before its next line.
void TypeAhead(ViewerRig& rig, const std::vector<PcKey>& keys) {
  for (const PcKey key : keys) rig.terminal.PushKey(key);
}

struct LayoutCase {
  const char* what;
  char kind;
  int lines;
  std::string length;
  bool block;  // lines 5..7 marked, printed with M
  std::string expected;
};

TEST(Printing, PagesFollowTheLayout) {
  const LayoutCase cases[] = {
      // 54 text lines a page; the last page's 10 lines are followed by 50 line ends.
      {"HP, length 66, two pages", 'h', 64, "", false,
       Header(1) + Lines(1, 54) + kFormFeed + Header(2) + Lines(55, 64) + LineEnds(50)},
      {"Epson, length 66, two pages", 'e', 64, "", false,
       EpsonSetUp(66) + Header(1) + Lines(1, 54) + kFormFeed + Header(2) + Lines(55, 64) + LineEnds(50)},
      {"Epson, length 13: one line a page", 'E', 3, "13", false,
       EpsonSetUp(13) + Header(1) + Lines(1, 1) + kFormFeed + Header(2) + Lines(2, 2) + kFormFeed + Header(3) +
           Lines(3, 3) + LineEnds(6)},
      {"HP, a full last page", 'H', 54, "", false, Header(1) + Lines(1, 54) + LineEnds(6)},
      {"HP, a marked block adds nothing", 'h', 64, "", true, Header(1) + Lines(5, 7)},
      {"Epson, a marked block adds nothing", 'e', 64, "", true, EpsonSetUp(66) + Header(1) + Lines(5, 7)},
      {"Epson, length 199", 'e', 2, "199", false, EpsonSetUp(199) + Header(1) + Lines(1, 2) + LineEnds(191)},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRig rig(Document(NumberedLines(c.lines)));
    rig.Start();
    if (c.block) {
      rig.state().BlockShown = true;
      rig.state().BlockFirst = 5;
      rig.state().BlockLast = 7;
    }
    Press(rig, PrintKeys(c.kind, c.block ? 'm' : 'w', c.length));
    ASSERT_EQ(rig.printer.jobs.size(), 1u);
    EXPECT_EQ(rig.printer.Bytes(), c.expected) << Readable(rig.printer.Bytes());
    EXPECT_FALSE(rig.printer.open);
  }
}

// The goldens regenerate with LECTERN_UPDATE_GOLDEN=1 (see tests/support/test_support.h).
TEST(Printing, StylesTabsFormFeedsAndPageBreakMarksMatchTheGoldenStreams) {
  for (const char kind : {'h', 'e'}) {
    SCOPED_TRACE(kind);
    ViewerRig rig(MarksDocument());
    rig.Start();
    Press(rig, PrintKeys(kind, 'w', "20"));
    EXPECT_TRUE(
        testing::MatchesGolden(kind == 'h' ? "print-marks-hp.prn" : "print-marks-epson.prn", rig.printer.Bytes()));
  }
}

TEST(Printing, AlternativeLineDrawingReplacesOnlyTheTablesPieces) {
  const std::string box =
      "\xDA\xC4\xC2\xC4\xBF \xC9\xCD\xCB\xCD\xBB \xC3\xC5\xB4\xCC\xCE\xB9 \xB3\xBA \xC0\xC1\xD9\xC8\xCA\xBC \xD5\xB5";
  for (const bool alt : {false, true}) {
    SCOPED_TRACE(alt);
    ViewerRig rig(Document({box}));
    rig.Start();
    Press(rig, PrintKeys('h', 'w', "", {kEnterKey, Plain(alt ? 'y' : 'n')}));
    const std::string expected = alt ? "+-\xC2-+ +-\xCB-+ ++++++ || +\xC1++\xCA+ \xD5\xB5" : box;
    EXPECT_EQ(rig.printer.Bytes(), Header(1) + expected + kCrLf + LineEnds(59));
  }
}

struct LengthCase {
  std::string typed;
  int accepted;  // 0: refused, the scope question comes again
};

TEST(Printing, PageLengthMustBeANumberFrom13To199) {
  const LengthCase cases[] = {
      {"13", 13}, {"199", 199}, {"$42", 66}, {"  +20", 20}, {"$c7", 199},         {"12", 0}, {"200", 0}, {"-66", 0},
      {"abc", 0}, {"6 6", 0},   {"$", 0},    {"", 66},      {"0000000000066", 0},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    ViewerRig rig(Document(NumberedLines(2)));
    rig.Start();
    std::vector<PcKey> keys = {Plain('p'), Plain('e'), Plain('w')};
    if (!c.typed.empty()) {
      const std::vector<PcKey> typed = Typed(c.typed);
      keys.insert(keys.end(), typed.begin(), typed.end());
    }
    keys.push_back(kEnterKey);
    if (c.accepted != 0) {
      keys.insert(keys.end(), {kEnterKey, kEnterKey});
      Press(rig, keys);
      ASSERT_EQ(rig.printer.jobs.size(), 1u);
      EXPECT_EQ(rig.printer.Bytes().substr(0, 3), EpsonSetUp(c.accepted));
    } else {
      // The scope question comes again, then the length question offering 66.
      keys.push_back(Plain('w'));
      Press(rig, keys);
      EXPECT_TRUE(rig.printer.jobs.empty());
      EXPECT_EQ(rig.Text(25).substr(0, 26), " Printing page length: 66 ");
    }
  }
}

TEST(Printing, EscapeAtAnyQuestionPrintsNothing) {
  const std::vector<std::vector<PcKey>> scripts = {
      {Plain('p'), kEscKey},
      {Plain('p'), Plain('e'), kEscKey},
      {Plain('p'), Plain('e'), Plain('w'), kEscKey},
  };
  for (const auto& keys : scripts) {
    ViewerRig rig(Document(NumberedLines(5)));
    rig.Start();
    Press(rig, keys);
    EXPECT_TRUE(rig.printer.jobs.empty());
    EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
  }
}

TEST(Printing, TheKindQuestionIgnoresExtendedKeysAndOtherLetters) {
  ViewerRig rig(Document(NumberedLines(5)));
  rig.Start();
  const std::vector<PcKey> ignored = {Plain('p'), Extended(scan::kF1), Extended(0x23 /* Alt-H */), Plain('x'),
                                      Plain('q')};
  Press(rig, ignored);
  // The question is written over the status line, which keeps what lies beyond it.
  EXPECT_EQ(rig.Text(25).substr(0, 72), " <H>ewlett Packard laser compatible or <E>pson dot matrix compatible ? E");
  EXPECT_EQ(rig.viewer.windows.CursorColumn(), 72);

  ViewerRig again(Document(NumberedLines(5)));
  again.Start();
  std::vector<PcKey> keys = ignored;
  keys.insert(keys.end(), {Plain('h'), Plain('w'), kEnterKey, kEnterKey, kEnterKey});
  Press(again, keys);
  ASSERT_EQ(again.printer.jobs.size(), 1u);
  EXPECT_EQ(again.printer.Bytes().substr(0, 6), "      ");  // HP: no set-up sequence
}

// The status row as a script of keys leaves it, up to the width of what is expected.
std::string StatusAfter(const std::vector<PcKey>& keys, const std::string& expected) {
  ViewerRig rig(Document(NumberedLines(5)));
  rig.Start();
  Press(rig, keys);
  return rig.Text(25).substr(0, expected.size());
}

TEST(Printing, TheYesNoQuestionsOfferTheirAnswers) {
  const std::vector<PcKey> toLength = {Plain('p'), Plain('e'), Plain('w'), kEnterKey};
  auto with = [&toLength](std::vector<PcKey> more) {
    std::vector<PcKey> keys = toLength;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  struct Case {
    const char* what;
    std::vector<PcKey> keys;
    std::string status;
  } cases[] = {
      {"pause offered as N", with({}), " Pause after each page ? (Y/N) N "},
      // Esc is no answer here.
      {"Esc ignored", with({kEscKey, Plain('y')}), " Use alternative line drawing characters ? (Y/N) N "},
      {"next print: pause N again", with({Plain('y'), Plain('y'), Plain('p'), Plain('e'), Plain('w'), kEnterKey}),
       " Pause after each page ? (Y/N) N "},
      {"next print: the last answer offered",
       with({Plain('y'), Plain('y'), Plain('p'), Plain('e'), Plain('w'), kEnterKey, kEnterKey}),
       " Use alternative line drawing characters ? (Y/N) Y "},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusAfter(c.keys, c.status), c.status) << c.what;
}

TEST(Printing, PausingAsksBeforeEveryNextPageAndNoStopsThere) {
  ViewerRig rig(Document(NumberedLines(3)));
  rig.Start();
  Press(rig, PrintKeys('h', 'w', "13", {Plain('y'), kEnterKey}));
  EXPECT_EQ(rig.Text(25).substr(0, 35), " Continue with next page ? (Y/N) Y ");
  EXPECT_EQ(rig.printer.Bytes(), Header(1) + Lines(1, 1) + kFormFeed);

  ViewerRig again(Document(NumberedLines(3)));
  again.Start();
  Press(again, PrintKeys('h', 'w', "13", {Plain('y'), kEnterKey, kEnterKey, Plain('n')}));
  EXPECT_EQ(again.printer.Bytes(), Header(1) + Lines(1, 1) + kFormFeed + Header(2) + Lines(2, 2) + kFormFeed);
  EXPECT_FALSE(again.printer.open);
  // The answer is remembered for the next print.
  Press(again, PrintKeys('h', 'w', "13", {Plain('y'), kEnterKey}));
  EXPECT_EQ(again.Text(25).substr(0, 35), " Continue with next page ? (Y/N) N ");

  // After a yes the banner comes back in yellow on blue while the next page prints.
  ViewerRig banner(Document(NumberedLines(30)));
  banner.Start();
  Press(banner, PrintKeys('h', 'w', "13", {Plain('y'), kEnterKey, Plain('y')}));
  EXPECT_EQ(banner.Text(25).substr(0, 35), " Continue with next page ? (Y/N) Y ");
  EXPECT_EQ(banner.printer.Bytes().substr(banner.printer.Bytes().size() - 1), kFormFeed);
}

// Each page has gone out to the printer by the time the reader is asked about the next,
// and the rest of the job once the print ends.
TEST(Printing, EveryPageIsHandedOnBeforeTheNextIsAskedFor) {
  ViewerRig rig(Document(NumberedLines(5)));
  rig.Start();
  std::vector<std::string> atPauses;  // what had gone out when each question came
  bool asking = false;
  rig.terminal.OnPresent([&](const TextMemory& memory) {
    const bool question = ScreenRowText(memory, 25).starts_with(" Continue with next page");
    if (question && !asking) atPauses.push_back(rig.printer.Bytes().substr(0, rig.printer.handedOn));
    asking = question;
  });
  Press(rig, PrintKeys('h', 'w', "13", {Plain('y'), kEnterKey, kEnterKey, kEnterKey, Plain('n')}));
  ASSERT_EQ(atPauses.size(), 3u);
  std::string pages;
  for (int page = 1; page <= 3; ++page) {
    pages += Header(page) + Lines(page, page) + kFormFeed;
    EXPECT_EQ(atPauses[static_cast<std::size_t>(page - 1)], pages) << "at the pause after page " << page;
  }
  EXPECT_EQ(rig.printer.Bytes(), pages);
  EXPECT_EQ(rig.printer.handedOn, pages.size());
}

// The program ended in the middle of a print (Ctrl-C at the pause here; a signal or a
// hang-up takes the same way out) gives the job up as Esc gives up a print command.
TEST(Printing, TheEndOfTheProgramDuringAPrintGivesTheJobUp) {
  ViewerRig rig(Document(NumberedLines(5)));
  rig.Start();
  for (const PcKey key : PrintKeys('h', 'w', "13", {Plain('y'), kEnterKey, Plain(plain::kCtrlC)}))
    rig.terminal.PushKeyWhenWaited(key);
  EXPECT_EQ(rig.PressToExit({}), 255);
  EXPECT_TRUE(rig.printer.cancelled);
  EXPECT_FALSE(rig.printer.open);
  EXPECT_EQ(rig.printer.Bytes(), Header(1) + Lines(1, 1) + kFormFeed);
}

TEST(Printing, EscWhilePrintingStopsBeforeTheNextLineOtherKeysAreSwallowed) {
  {
    ViewerRig rig(Document(NumberedLines(5)));
    rig.Start();
    Press(rig, PrintKeys('e', 'w', ""));
    EXPECT_EQ(rig.printer.jobs.size(), 1u);
  }
  {
    ViewerRig rig(Document(NumberedLines(5)));
    rig.Start();
    for (const PcKey key : {Plain('p'), Plain('e'), Plain('w'), kEnterKey, kEnterKey})
      rig.terminal.PushKeyWhenWaited(key);
    TypeAhead(rig, {kEnterKey, kEscKey});  // the last answer, then Esc at once
    rig.Press({});
    EXPECT_EQ(rig.printer.Bytes(), EpsonSetUp(66) + Header(1));
  }
  {
    ViewerRig rig(Document(NumberedLines(5)));
    rig.Start();
    for (const PcKey key : {Plain('p'), Plain('e'), Plain('w'), kEnterKey, kEnterKey})
      rig.terminal.PushKeyWhenWaited(key);
    TypeAhead(rig, {kEnterKey, Plain('x'), Extended(scan::kDown), Plain(' ')});
    rig.Press({});
    EXPECT_EQ(rig.printer.Bytes(), EpsonSetUp(66) + Header(1) + Lines(1, 5) + LineEnds(55));
    EXPECT_EQ(rig.state().TopLine, 1);
  }
}

TEST(Printing, APrinterThatIsNotReadyIsSaidSoAndNothingIsPrinted) {
  for (const bool opens : {false, true}) {
    SCOPED_TRACE(opens ? "ready, but the job cannot be started" : "not ready");
    std::vector<PcKey> keys = opens ? PrintKeys('e', 'w', "") : std::vector<PcKey>{Plain('p')};
    for (const bool goOn : {false, true}) {
      ViewerRig rig(Document(NumberedLines(100)));
      rig.Start();
      rig.printer.ready = opens;
      rig.printer.opens = false;
      const int bells = rig.terminal.Bells();
      std::vector<PcKey> script = keys;
      // A key, and the viewer goes on.
      if (goOn) script.insert(script.end(), {Plain(' '), Extended(scan::kDown)});
      Press(rig, script);
      EXPECT_TRUE(rig.printer.jobs.empty());
      EXPECT_EQ(rig.terminal.Bells() - bells, 1);
      if (goOn) {
        EXPECT_EQ(rig.state().TopLine, 2);
      } else {
        EXPECT_EQ(rig.Text(25).substr(0, 38), "  Printer not ready.  Press any key.  ");
      }
    }
  }
}

// A print command that fails at the end of the job (a spooler with no printer to send
// to) is said so; the viewer goes on after a key.
TEST(Printing, APrintThatFailsAtItsEndIsSaidSo) {
  for (const bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "the print got through" : "the print failed");
    ViewerRig rig(Document(NumberedLines(5)));
    rig.Start();
    rig.printer.closes = closes;
    const int bells = rig.terminal.Bells();
    Press(rig, PrintKeys('e', 'w', ""));
    EXPECT_EQ(rig.printer.jobs.size(), 1U);
    EXPECT_EQ(rig.terminal.Bells() - bells, closes ? 0 : 1);
    EXPECT_EQ(rig.Text(25).starts_with("  Printing failed.  Press any key.  "), !closes) << rig.Text(25);
    EXPECT_EQ(rig.Text(25).starts_with(" L:   "), closes) << rig.Text(25);
  }
  ViewerRig rig(Document(NumberedLines(100)));
  rig.Start();
  rig.printer.closes = false;
  std::vector<PcKey> keys = PrintKeys('e', 'w', "");
  keys.insert(keys.end(), {Plain(' '), Extended(scan::kDown)});  // a key, and the viewer goes on
  Press(rig, keys);
  EXPECT_EQ(rig.state().TopLine, 2);
  EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
}

// A print command that has not ended when the text is out is waited for under the
// banner; Esc gives it up without a failure message, and the viewer goes on.
TEST(Printing, APrintCommandThatDoesNotEndIsWaitedForAndEscGivesItUp) {
  for (const bool giveUp : {false, true}) {
    SCOPED_TRACE(giveUp ? "Esc while waiting" : "the command ends");
    ViewerRig rig(Document(NumberedLines(5)));
    rig.Start();
    rig.printer.runsFor = giveUp ? 1000000 : 3;
    bool bannerWhileWaiting = true;
    int looks = 0;
    rig.printer.onRunning = [&] {
      if (++looks > 1)
        bannerWhileWaiting = bannerWhileWaiting && rig.Text(25).starts_with("  PRINTING (press Esc to cancel)  ");
      if (giveUp && looks == 5) {
        rig.terminal.PushKey(kEscKey);
        rig.terminal.PushKeyWhenWaited(Extended(scan::kDown));  // then the viewer goes on
      }
    };
    std::vector<PcKey> keys = PrintKeys('e', 'w', "");
    if (!giveUp) keys.push_back(Extended(scan::kDown));
    Press(rig, keys);
    EXPECT_EQ(rig.printer.cancelled, giveUp);
    EXPECT_LT(looks, 100);
    EXPECT_TRUE(bannerWhileWaiting);
    EXPECT_EQ(rig.printer.Bytes(), EpsonSetUp(66) + Header(1) + Lines(1, 5) + LineEnds(55));
    EXPECT_EQ(rig.terminal.KeysLeft(), 0u) << "the main loop read the last key";
    EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
  }
}

TEST(Printing, TheBannerShowsWhileThePrintRuns) {
  ViewerRig rig(Document(NumberedLines(5)));
  rig.Start();
  bool shown = false;
  rig.terminal.OnPresent([&shown](const TextMemory& memory) {
    shown = shown || (ScreenRowText(memory, 25).starts_with("  PRINTING (press Esc to cancel)  ") &&
                      memory.Attr(1, 25) == MakeAttr(14, 1));
  });
  Press(rig, PrintKeys('e', 'w', ""));
  EXPECT_TRUE(shown);
  EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
}

TEST(Printing, TheCommandInstallerSetsBothOutputHooks) {
  ViewerRig rig(Document(NumberedLines(5)));
  EXPECT_TRUE(rig.viewer.hooks.PrintText);
  EXPECT_TRUE(rig.viewer.hooks.SendToFile);
}

TEST(Printing, WithoutPermissionPDoesNothing) {
  image::ImageSpec spec = Document(NumberedLines(5));
  spec.outputPermission = 0;
  ViewerRig rig(spec);
  rig.Start();
  Press(rig, {Plain('p'), Plain('e')});
  EXPECT_TRUE(rig.printer.jobs.empty());
  EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
}

TEST(Printing, ParseWholeNumberReadsTheRuntimesForms) {
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"66", 66},         {" 7", 7},          {"-5", -5},           {"+5", 5},
      {"$1F", 31},        {"$ffff", -1},      {"32767", 32767},     {"32768", std::nullopt},
      {"-32768", -32768}, {"", std::nullopt}, {"5 ", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseWholeNumber(text), value) << '"' << text << '"';
}

}  // namespace
}  // namespace lectern
