// Find in the real viewer in a pseudo-terminal: the match highlighted in row 12, Enter
// finding the next one, and an absent text's message over a page that stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "e2e/pty_session.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

std::string LineText(int k) {
  if (k == 40 || k == 70) return "Line " + std::to_string(k) + " holds the Needle.";
  return "Line " + std::to_string(k) + " of the fixture.";
}

constexpr int kNeedleColumn = 19;  // after "Line 40 holds the "
constexpr int kNeedleLength = 6;

class FindInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    Fixture fixture;
    fixture.lineText = LineText;
    const std::string path = MakeFixture(dir_, "lectern-find", fixture, error);
    ASSERT_FALSE(path.empty()) << error;
    session_ = std::make_unique<PtySession>(path, std::vector<std::string>{});
    ASSERT_TRUE(session_->Started());
    ASSERT_TRUE(session_->WaitForText(2, "Line 1 of the fixture.")) << session_->ScreenText();
    ASSERT_TRUE(session_->WaitForTextAnywhere("<Q>uit")) << session_->ScreenText();
  }
  void TearDown() override { session_.reset(); }

  // F, the text and Enter, then Enter for the default (global) range.
  void FindText(const std::string& text) {
    session_->Send("f");
    ASSERT_TRUE(session_->WaitForTextAnywhere("Text to find:")) << session_->ScreenText();
    session_->Send(text + "\r");
    ASSERT_TRUE(session_->WaitForTextAnywhere("<G>lobal or <L>ocal search? G")) << session_->ScreenText();
    session_->Send("\r");
  }

  // Row 12 shows line k with its needle highlighted, and the status line is back.
  bool ShowsHighlightedMatch(int k) {
    PtySession& s = *session_;
    return s.WaitFor([&] {
      if (Trimmed(s.RowText(12)) != LineText(k) || s.RowText(25).find("<Q>uit") == std::string::npos) return false;
      if (Trimmed(s.RowText(2)) != LineText(k - 10)) return false;
      const CellColours plain = s.Colours(12, 1);
      const CellColours found = s.Colours(12, kNeedleColumn);
      if (found == plain) return false;
      for (int c = kNeedleColumn; c < kNeedleColumn + kNeedleLength; ++c)
        if (!(s.Colours(12, c) == found)) return false;
      return s.Colours(12, kNeedleColumn - 1) == plain && s.Colours(12, kNeedleColumn + kNeedleLength) == plain &&
             s.Colours(11, kNeedleColumn) == plain && s.Colours(13, kNeedleColumn) == plain;
    });
  }

  TempDirectory temp_;
  const std::string dir_ = temp_.Path();
  std::unique_ptr<PtySession> session_;
};

TEST_F(FindInTerminal, FindsHighlightsRepeatsAndReportsAbsentText) {
  FindText("needle");
  ASSERT_TRUE(ShowsHighlightedMatch(40)) << session_->ScreenText();

  session_->Send("\r");  // Enter right after a find repeats it
  ASSERT_TRUE(ShowsHighlightedMatch(70)) << session_->ScreenText();

  FindText("absent");
  const std::string message = "- Global search unsuccessful -";
  ASSERT_TRUE(session_->WaitFor([&] { return session_->RowText(25).substr(25, message.size()) == message; }))
      << session_->ScreenText();
  EXPECT_EQ(Trimmed(session_->RowText(2)), LineText(60)) << "the page stays";
  ASSERT_TRUE(session_->WaitForTextAnywhere("<Q>uit", 4000)) << "the bars come back";
  EXPECT_EQ(Trimmed(session_->RowText(12)), LineText(70));
}

// Ctrl-J sends a line feed, which is not Enter: it neither ends the typed text nor
// repeats a find.
TEST_F(FindInTerminal, CtrlJIsNotEnter) {
  session_->Send("f");
  ASSERT_TRUE(session_->WaitForTextAnywhere("Text to find:")) << session_->ScreenText();
  session_->Send("nee\n");
  ASSERT_TRUE(session_->WaitQuiet(300));
  EXPECT_NE(session_->RowText(25).find("Text to find: nee"), std::string::npos) << session_->ScreenText();
  EXPECT_EQ(session_->RowText(25).find("search?"), std::string::npos) << "the typed text did not end";
  session_->Send("dle\r");
  ASSERT_TRUE(session_->WaitForTextAnywhere("<G>lobal or <L>ocal search? G")) << session_->ScreenText();
  session_->Send("\r");
  ASSERT_TRUE(ShowsHighlightedMatch(40)) << session_->ScreenText();

  // After the find, Ctrl-J is another key: it ends Enter's repeating, so the Enter
  // after it does nothing either.
  session_->Send("\n");
  session_->Send("\r");
  ASSERT_TRUE(session_->WaitQuiet(300));
  EXPECT_EQ(Trimmed(session_->RowText(12)), LineText(40)) << session_->ScreenText();
}

}  // namespace
}  // namespace lectern::testing
