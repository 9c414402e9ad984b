// The field editor's model, key by key, without a console: the text, the cell the next
// character goes into, and the field as its writes paint it.
#include "screen/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keys.h"
#include "support/key_lists.h"

namespace lectern {
namespace {

using testing::Typed;
using testing::operator+;

// A field of cells that the editor's writes paint, with no console behind it: what the
// reader would see of a field that stands clear of the screen's edge.
struct PaintedField {
  // Dots stand for cells that no write has reached, so a blank in the result means the editor
  // painted one there.
  explicit PaintedField(int cells) : cells(static_cast<std::size_t>(cells), '.') {}

  // Replays the outputs in order. Several of them count from the cursor left by the one before, so
  // skipping or reordering any would misplace all that follows.
  void Apply(const FieldOutputs& outputs) {
    for (const FieldOutput& o : outputs) {
      switch (o.kind) {
        // The cursor ends after the whole text, padding included: an offer shown as "abc  " leaves
        // it at 5, not at 3.
        case FieldOutput::Kind::kShow:
          Paint(0, o.text);
          cursor = static_cast<int>(o.text.size());
          break;
        // Repaints from the first cell, but the cursor moves relative to where it stood before,
        // not to the end of what was painted.
        case FieldOutput::Kind::kShowInPlace: {
          const int x = cursor;
          Paint(0, o.text);
          cursor = x + o.columns;
          break;
        }
        case FieldOutput::Kind::kWrite:
          Paint(cursor, o.text);
          cursor += static_cast<int>(o.text.size());
          break;
        // Here columns is a cell counted from 0; in kCursorBy below it is a signed distance.
        case FieldOutput::Kind::kCursorTo: cursor = o.columns; break;
        case FieldOutput::Kind::kCursorBy: cursor += o.columns; break;
      }
    }
  }
  // Leaves the cursor alone; the callers move it. Characters past the last cell are dropped. A
  // negative start wraps to a huge index, so those that would fall in front of the field are
  // dropped too.
  void Paint(int at, const ShortString& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (at + i < cells.size()) cells[at + i] = static_cast<char>(text[i]);
  }

  std::string cells;
  // Counted from 0 and not held inside the field: it may stand one cell past the end, as it does
  // after a full offer is shown.
  int cursor = 0;
};

const std::vector<PcKey> kEnterKey = {Plain(plain::kEnter)}, kEscKey = {Plain(plain::kEsc)},
                         kBackKey = {Plain(plain::kBackspace)}, kHome = {Extended(scan::kHome)},
                         kEnd = {Extended(scan::kEnd)}, kLeft = {Extended(scan::kLeft)},
                         kRight = {Extended(scan::kRight)}, kIns = {Extended(scan::kIns)},
                         kDel = {Extended(scan::kDel)}, kUp = {Extended(scan::kUp)};

// Turned into the editor's bool where the cases are run; it is only the mode the edit starts in,
// since Ins among the keys can flip it.
enum class Mode : std::uint8_t { kInsert, kOverwrite };

struct EditorCase {
  const char* name;
  const char* initial;
  int maxLen;
  Mode mode;
  std::vector<PcKey> keys;
  const char* text;
  // Counted from 1, while cursor below counts from 0, so "abc" with the cursor behind it has
  // position 4 and cursor 3.
  int position;
  bool finished;
  const char* shown;  // the field's cells and one more
  int cursor;         // the cell the cursor stands in, from 0
};

TEST(LineEditor, KeyByKey) {
  // Position and cursor agree in each row but the Esc one. There the first "z" clears the offer
  // and moves to 2, the second moves to 3, and Esc puts the text back without touching the
  // position. Showing the padded "abc  " still carries the cursor to 5. A deletion repaints the
  // text with a blank behind it to wipe the freed cell; Del after the last character paints that
  // blank as well, hence "abc ..".
  const EditorCase cases[] = {
      {"the offer stands until a key", "abc", 5, Mode::kInsert, {}, "abc", 4, false, "abc...", 3},
      {"Enter takes it", "abc", 5, Mode::kInsert, kEnterKey, "abc", 4, true, "abc...", 3},
      {"a character typed first replaces it", "abc", 5, Mode::kInsert, Typed("x"), "x", 2, false, "x    .", 1},
      {"a moving key first keeps it", "abc", 5, Mode::kInsert, kLeft + Typed("x"), "abxc", 4, false, "abxc..", 3},
      {"Home, then typing inserts in front", "abc", 5, Mode::kInsert, kHome + Typed("xy"), "xyabc", 3, false, "xyabc.",
       2},
      {"a full field takes no more", "", 3, Mode::kInsert, Typed("abcd"), "abc", 3, false, "abc.", 2},
      {"overwrite replaces under the cursor", "abc", 5, Mode::kOverwrite, kHome + Typed("x"), "xbc", 2, false, "xbc...",
       1},
      {"overwrite in the last cell stays there", "", 3, Mode::kOverwrite, Typed("abcde"), "abe", 3, false, "abe.", 2},
      {"Ins switches to overwrite", "abc", 5, Mode::kInsert, kIns + kHome + Typed("x"), "xbc", 2, false, "xbc...", 1},
      {"Backspace takes the character before the cursor", "abc", 5, Mode::kInsert, kLeft + kBackKey, "ac", 2, false,
       "ac ...", 1},
      {"Backspace in the first cell does nothing", "abc", 5, Mode::kInsert, kHome + kBackKey, "abc", 1, false, "abc...",
       0},
      {"Del takes the character under the cursor", "abc", 5, Mode::kInsert, kHome + kDel, "bc", 1, false, "bc ...", 0},
      {"Del after the last character does nothing", "abc", 5, Mode::kInsert, kDel, "abc", 4, false, "abc ..", 3},
      {"Right stops after the last character", "ab", 5, Mode::kInsert, kHome + kRight + kRight + kRight, "ab", 3, false,
       "ab....", 2},
      {"Right stops in the last cell", "abcde", 5, Mode::kInsert, kHome + kRight + kRight + kRight + kRight + kRight,
       "abcde", 5, false, "abcde.", 4},
      {"End goes after the last character", "abc", 5, Mode::kInsert, kHome + kEnd, "abc", 4, false, "abc...", 3},
      {"End on a full field goes onto the last one", "abcde", 5, Mode::kInsert, kEnd, "abcde", 5, false, "abcde.", 4},
      {"Esc brings the offer back", "abc", 5, Mode::kInsert, Typed("zz") + kEscKey, "abc", 3, true, "abc  .", 5},
      {"Up ends the edit as the text stands", "abc", 5, Mode::kInsert, kBackKey + kUp, "ab", 3, true, "ab ...", 2},
      {"what cannot be typed types nothing, and keeps the offer", "abc", 5, Mode::kInsert,
       Typed("~\xE1\n") + Typed("x"), "abcx", 5, false, "abcx..", 4},
      {"an offer as long as the field takes no character", "abcde", 5, Mode::kInsert, kRight + Typed("x"), "abcde", 6,
       false, "abcde.", 5},
  };
  for (const EditorCase& c : cases) {
    // Adds the case name to any failure below, including those raised inside the key loop.
    SCOPED_TRACE(c.name);
    LineEditor editor(c.maxLen, c.initial, c.mode == Mode::kInsert);
    // One cell more than the field, so that a write running over its end shows in place of the
    // final dot.
    PaintedField field(c.maxLen + 1);
    // Has to come before any key: it paints the offer and sets the cursor that later relative
    // moves start from.
    field.Apply(editor.Open());
    for (const PcKey& key : c.keys) {
      // A fatal check, so a case whose edit ends too early stops the test here instead of pressing
      // keys on a finished editor.
      ASSERT_FALSE(editor.Finished()) << "a key after the edit ended";
      field.Apply(editor.Press(key.code, key.extended));
    }
    EXPECT_EQ(editor.Text().str(), c.text);
    EXPECT_EQ(editor.Position(), c.position);
    EXPECT_EQ(editor.Finished(), c.finished);
    EXPECT_EQ(field.cells, c.shown);
    EXPECT_EQ(field.cursor, c.cursor);
  }
}

TEST(LineEditor, TheModeOutlastsTheEdit) {
  // The key goes in with its extended flag set, which marks the number as a scan code; without it
  // the same number would be read as a character.
  LineEditor editor(5, "", true);
  (void)editor.Press(scan::kIns, true);
  EXPECT_FALSE(editor.InsertMode());
  (void)editor.Press(scan::kIns, true);
  EXPECT_TRUE(editor.InsertMode());
}

// A field wider than a ShortString holds no more than one.
TEST(LineEditor, AFieldIsNoWiderThanItsText) {
  // The width asked for is larger than the text type can hold, and 300 keys are pressed to go
  // beyond the limit. The field then acts as one of kCapacity cells: further characters are
  // ignored and the position stays on the last cell, just as "abcd" in three cells ends at
  // position 3.
  LineEditor editor(300, "", true);
  for (int i = 0; i < 300; ++i) (void)editor.Press('a', false);
  EXPECT_EQ(editor.Text().size(), ShortString::kCapacity);
  EXPECT_EQ(editor.Position(), static_cast<int>(ShortString::kCapacity));
}

}  // namespace
}  // namespace lectern
