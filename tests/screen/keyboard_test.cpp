// Key reading and the field editor, driven by scripted keys.
#include "screen/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/rig.h"
#include "support/key_lists.h"

namespace lectern {
namespace {

using testing::Rig;
using testing::Typed;
using testing::operator+;

// Queues scripted key presses on a headless terminal, lets a Keyboard read them, and checks what
// is left behind: the returned text, the key that ended the edit, the characters and attributes on
// screen, and the cursor. Keys are pushed before the call that reads them, because a read from an
// empty script throws instead of waiting. The one-key lists here are joined with typed text by
// operator+ to spell out an edit. A table holds the editing rules, and separate tests follow state
// that reaches beyond a single edit, such as overwrite mode.
const std::vector<PcKey> kEnterKey = {Plain(plain::kEnter)}, kEscKey = {Plain(plain::kEsc)},
                         kBackKey = {Plain(plain::kBackspace)};
const std::vector<PcKey> kHome = {Extended(scan::kHome)}, kEnd = {Extended(scan::kEnd)},
                         kLeft = {Extended(scan::kLeft)}, kRight = {Extended(scan::kRight)},
                         kIns = {Extended(scan::kIns)}, kDel = {Extended(scan::kDel)}, kUp = {Extended(scan::kUp)},
                         kDown = {Extended(scan::kDown)};

// Builds the list by repeated joining, so a count of zero or less gives an empty list. The table
// uses more repeats than the field has cells to show that the cursor stops.
std::vector<PcKey> Times(int n, const std::vector<PcKey>& keys) {
  std::vector<PcKey> out;
  for (int i = 0; i < n; ++i) out = out + keys;
  return out;
}

TEST(Keyboard, GetKeyReportsExtendedKeysByScanCode) {
  Rig r;
  r.terminal.PushKeys({Plain('a'), Extended(scan::kF1), Plain(plain::kEsc)});
  EXPECT_EQ(r.keyboard.GetKey(), 'a');
  EXPECT_FALSE(r.keyboard.ExtendedKey());
  // An extended key comes back as its scan code, in the same range of numbers as plain characters.
  // Only ExtendedKey() tells the two apart, so it has to be asked before the next GetKey() changes
  // it.
  EXPECT_EQ(r.keyboard.GetKey(), scan::kF1);
  EXPECT_TRUE(r.keyboard.ExtendedKey());
  EXPECT_EQ(r.keyboard.GetKey(), plain::kEsc);
  EXPECT_FALSE(r.keyboard.ExtendedKey());
  EXPECT_GT(r.terminal.Presentations(), 0);
  // The three scripted keys are used up, so a fourth read has nothing to return.
  EXPECT_THROW(r.keyboard.GetKey(), KeysExhausted);
}

// The field starts at column 10 of row 25, on a row of dots, so that both what the
// editor writes and what it leaves alone show.
struct EditCase {
  const char* name;
  const char* initial;
  int maxLen;
  std::vector<PcKey> keys;
  const char* result;
  // A character code when extended is false, a scan code when it is true; the number alone does
  // not say which key ended the edit.
  std::uint8_t lastKey;
  bool extended;
  const char* shown;  // columns 10 .. 10 + maxLen after the edit
  // A screen column counted from 1, so 10 is the field's first cell and 10 + maxLen is the cell
  // just past it.
  int cursorCol;
};

TEST(Keyboard, EditLine) {
  // Example: "abc" in five cells opens with the cursor in column 13. Left moves it to 12, "x" goes
  // in before the "c", and the cursor ends in 13 over "abxc". Had "x" come first, it would have
  // cleared the offer and blanked the other four cells, giving "x    ." with the dot outside the
  // field untouched. After Esc the offer is written padded to the full width, which puts the
  // cursor in column 15.
  const EditCase cases[] = {
      {"Enter keeps the default", "abc", 5, kEnterKey, "abc", plain::kEnter, false, "abc...", 13},
      {"typing first replaces it", "abc", 5, Typed("x") + kEnterKey, "x", plain::kEnter, false, "x    .", 11},
      {"Left first keeps it", "abc", 5, kLeft + Typed("x") + kEnterKey, "abxc", plain::kEnter, false, "abxc..", 13},
      {"Home first keeps it", "abc", 5, kHome + Typed("x") + kEnterKey, "xabc", plain::kEnter, false, "xabc..", 11},
      {"End first keeps it", "abc", 5, kEnd + Typed("x") + kEnterKey, "abcx", plain::kEnter, false, "abcx..", 14},
      {"Del past the end deletes nothing", "abc", 5, kDel + Typed("x") + kEnterKey, "abcx", plain::kEnter, false,
       "abcx..", 14},
      {"Del under the cursor", "abc", 5, kHome + kDel + kEnterKey, "bc", plain::kEnter, false, "bc ...", 10},
      {"Ins first keeps it", "abc", 5, kIns + Typed("x") + kEnterKey, "abcx", plain::kEnter, false, "abcx..", 14},
      {"Backspace first keeps it", "abc", 5, kBackKey + Typed("x") + kEnterKey, "abx", plain::kEnter, false, "abx...",
       13},
      {"Backspace at the start", "abc", 5, kHome + kBackKey + kEnterKey, "abc", plain::kEnter, false, "abc...", 10},
      {"Esc gives back the default", "abc", 5, kHome + Typed("zz") + kEscKey, "abc", plain::kEsc, false, "abc  .", 15},
      {"Up ends the edit", "abc", 5, kBackKey + kUp, "ab", scan::kUp, true, "ab ...", 12},
      {"Down ends the edit", "abc", 5, kDown, "abc", scan::kDown, true, "abc...", 13},
      {"tilde cannot be typed", "abc", 5, Typed("~") + kEnterKey, "abc", plain::kEnter, false, "abc...", 13},
      {"Ctrl-J neither ends the edit nor clears it", "abc", 5, Typed("\n") + Typed("x") + kEnterKey, "abcx",
       plain::kEnter, false, "abcx..", 14},
      {"codes from 128 cannot be typed", "abc", 5, Typed("\xE1") + kEnterKey, "abc", plain::kEnter, false, "abc...",
       13},
      {"right brace can", "abc", 5, Typed("}") + kEnterKey, "}", plain::kEnter, false, "}    .", 11},
      {"space can", "abc", 5, Typed(" ") + kEnterKey, " ", plain::kEnter, false, "     .", 11},
      {"insert into a full field is ignored", "", 3, Typed("abcd") + kEnterKey, "abc", plain::kEnter, false, "abc.",
       12},
      {"overwrite at the last cell stays there", "", 3, kIns + Typed("abcde") + kEnterKey, "abe", plain::kEnter, false,
       "abe.", 12},
      {"Right stops after the last character", "ab", 5, kHome + Times(5, kRight) + Typed("x") + kEnterKey, "abx",
       plain::kEnter, false, "abx...", 13},
      {"Right stops at the last cell", "abcde", 5, kHome + Times(9, kRight) + kIns + Typed("x") + kEnterKey, "abcdx",
       plain::kEnter, false, "abcdx.", 14},
      {"End on a full field", "abcde", 5, kEnd + kIns + Typed("x") + kEnterKey, "abcdx", plain::kEnter, false, "abcdx.",
       14},
      {"full initial text: typing ignored", "abcde", 5, kRight + Typed("x") + kEnterKey, "abcde", plain::kEnter, false,
       "abcde.", 15},
      {"full initial text: Backspace deletes", "abcde", 5, kBackKey + kEnterKey, "abcd", plain::kEnter, false, "abcd .",
       14},
      {"full initial text: first key clears", "abcde", 5, Typed("x") + kEnterKey, "x", plain::kEnter, false, "x    .",
       11},
  };
  for (const EditCase& c : cases) {
    // A new Rig for each case, because insert mode outlives an edit: after a case with Ins in it,
    // the next one would start in overwrite mode.
    Rig r;
    r.screen.WriteAt(1, 25, 0x07, FillString('.', 70));
    for (const PcKey& k : c.keys) r.terminal.PushKey(k);
    // The flag starts as the opposite of what is expected, so the check below passes only if the
    // edit itself sets it.
    r.keyboard.SetExtendedKey(!c.extended);
    std::uint8_t lastKey = 0;
    ShortString result;
    // An edit that misses its ending key reads on until the script is empty. Catching that here
    // names the case and lets the remaining ones run.
    try {
      result = r.keyboard.EditLine(10, 25, c.maxLen, c.initial, lastKey);
    } catch (const KeysExhausted&) {
      ADD_FAILURE() << c.name << ": the edit did not end";
      continue;
    }
    EXPECT_EQ(result.str(), c.result) << c.name;
    EXPECT_EQ(lastKey, c.lastKey) << c.name;
    EXPECT_EQ(r.keyboard.ExtendedKey(), c.extended) << c.name;
    // Column 10 is index 9 in the row text. With maxLen 5 the six characters taken are columns 10
    // to 15, the last being the first cell after the field, which should still hold its dot.
    EXPECT_EQ(ScreenRowText(r.memory, 25).substr(9, static_cast<std::size_t>(c.maxLen) + 1), c.shown) << c.name;
    EXPECT_EQ(r.bios.CursorColumn(), c.cursorCol) << c.name;
    EXPECT_EQ(r.bios.CursorRow(), 25) << c.name;
    // Together with the catch above this pins the end of the edit to the last scripted key: ending
    // sooner would leave keys here, ending later would throw.
    EXPECT_EQ(r.terminal.KeysLeft(), 0u) << c.name;
  }
}

TEST(Keyboard, EditLineShowsTheNormalCursorAndWritesInTheCurrentAttribute) {
  Rig mono(DisplayProfile::Monochrome());
  // The cursor lines expected below, 12 and 13, are the monochrome shape; a colour display gets 6
  // and 7.
  mono.keyboard.DetectDisplay();
  mono.console.SetTextAttr(0x70);
  mono.terminal.PushKeys({Plain('q'), Plain(plain::kEnter)});
  std::uint8_t lastKey = 0;
  (void)mono.keyboard.EditLine(1, 3, 4, "", lastKey);
  EXPECT_EQ(mono.bios.CursorStart(), 12);
  EXPECT_EQ(mono.bios.CursorEnd(), 13);
  EXPECT_EQ(mono.memory.Attr(1, 3), 0x70);
  // The field covers columns 1 to 4, so its last cell takes the current attribute although only
  // "q" was typed, while column 5 keeps 0x07.
  EXPECT_EQ(mono.memory.Attr(4, 3), 0x70);
  EXPECT_EQ(mono.memory.Attr(5, 3), 0x07);
}

// A terminal whose keyboard comes up on demand (the web page's on a touch screen) is told
// for just as long as a line is read, however the edit ends; a key read elsewhere is not
// read as text.
TEST(Keyboard, EditLineTellsTheTerminalWhileItReadsTheLine) {
  // One ending of each sort: accept, cancel, and an extended key that leaves the field.
  for (const PcKey end : {Plain(plain::kEnter), Plain(plain::kEsc), Extended(scan::kUp)}) {
    Rig r;
    // The edit takes "a", "b" and the ending key, which makes three. The "z" stays queued for the
    // GetKey() below, and the count must still be three after it.
    r.terminal.PushKeys({Plain('a'), Plain('b'), end, Plain('z')});
    std::uint8_t lastKey = 0;
    (void)r.keyboard.EditLine(1, 1, 10, "", lastKey);
    EXPECT_EQ(r.terminal.KeysTakenReadingLine(), 3) << int(end.code);
    EXPECT_FALSE(r.terminal.ReadingLine()) << int(end.code);
    (void)r.keyboard.GetKey();
    EXPECT_EQ(r.terminal.KeysTakenReadingLine(), 3) << int(end.code);
  }
}

TEST(Keyboard, OverwriteModeLastsIntoLaterEdits) {
  Rig r;
  std::uint8_t lastKey = 0;
  // Ins flips the mode and Enter ends the edit at once, so the mode is the only thing carried
  // over. In the next edit "x" replaces the "a" of "abc"; the third edit flips the mode back and
  // "x" is inserted in front.
  r.terminal.PushKeys({Extended(scan::kIns), Plain(plain::kEnter)});
  (void)r.keyboard.EditLine(1, 1, 10, "", lastKey);
  EXPECT_FALSE(r.keyboard.InsertMode());
  r.terminal.PushKeys({Extended(scan::kHome), Plain('x'), Plain(plain::kEnter)});
  EXPECT_EQ(r.keyboard.EditLine(1, 2, 10, "abc", lastKey), "xbc");
  r.terminal.PushKeys({Extended(scan::kIns), Extended(scan::kHome), Plain('x'), Plain(plain::kEnter)});
  EXPECT_EQ(r.keyboard.EditLine(1, 3, 10, "abc", lastKey), "xabc");
}

TEST(Keyboard, PromptLineLeavesPromptAndAnswerInTheCallersColours) {
  Rig r;
  r.screen.WriteAt(1, 25, 0x07, FillString('.', 80));
  r.console.SetTextAttr(0x30);
  r.terminal.PushKeys({Plain('n'), Plain('e'), Plain('w'), Plain(plain::kEnter)});
  ShortString text = "old text";
  std::uint8_t lastKey = 0;
  // The prompt takes six cells and the field ten, so columns 1 to 16 turn to 0x30 and the dots
  // from column 17 on keep 0x07. The answer is passed back through text.
  r.keyboard.PromptLine(1, 25, 10, "Find: ", text, lastKey);
  EXPECT_EQ(text, "new");
  EXPECT_EQ(lastKey, plain::kEnter);
  EXPECT_EQ(ScreenRowText(r.memory, 25).substr(0, 18), "Find: new       ..");
  EXPECT_EQ(AttrRowText(r.memory, 25, {{0x07, '.'}, {0x30, 'c'}}).substr(0, 18), "cccccccccccccccc..");
  EXPECT_EQ(r.console.TextAttr(), 0x30);
}

TEST(Keyboard, PromptLineEscKeepsTheTextPassedIn) {
  Rig r;
  // The "z" clears the offered "keep" on screen before Esc, so both the variable and the painted
  // field have to come back.
  r.terminal.PushKeys({Plain('z'), Plain(plain::kEsc)});
  ShortString text = "keep";
  std::uint8_t lastKey = 0;
  r.keyboard.PromptLine(1, 25, 8, "File: ", text, lastKey);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(lastKey, plain::kEsc);
  EXPECT_FALSE(r.keyboard.ExtendedKey());
  EXPECT_EQ(ScreenRowText(r.memory, 25).substr(0, 15), "File: keep     ");
}

TEST(UpperCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperCase(ShortString("")), "");
  // "a" and "z" are the ends of the range that changes, and "{" is the code right after "z". The
  // two bytes above 127 must pass through as they are.
  EXPECT_EQ(UpperCase(ShortString("abz{ AZ\x81\xE1")), "ABZ{ AZ\x81\xE1");
}

}  // namespace
}  // namespace lectern
