// The one-line field editor as a model: fed one key at a time, it keeps the text and
// the cell the next character goes into, and says what to write so that the field
// shows them. Keyboard::EditLine runs it over the console.
#pragma once

#include <cstdint>
#include <vector>

#include "text/short_string.h"

namespace lectern {

// Codes that can be typed into a field: 32..125.
constexpr bool IsEditableChar(std::uint8_t c) { return c >= 32 && c <= 125; }

// One step of showing the field, as the console writes it. Cells are counted from the
// field's first (0); a move by columns starts from wherever the console's cursor is, so
// the console's own wrapping at the window's edge is followed as it happens.
struct FieldOutput {
  enum class Kind : std::uint8_t {
    kShow,         // text written from the field's first cell, the cursor after it
    kShowInPlace,  // the same, then the cursor back where it was and columns further on
    kWrite,        // text written at the cursor
    kCursorTo,     // the cursor to the field's cell columns
    kCursorBy,     // the cursor columns further on (back when negative)
  };
  Kind kind = Kind::kWrite;
  ShortString text;
  int columns = 0;
};
using FieldOutputs = std::vector<FieldOutput>;

class LineEditor {
 public:
  // A field of maxLen cells (a ShortString's capacity at most) that offers initial, in
  // the insert or overwrite mode that the last edit left.
  LineEditor(int maxLen, const ShortString& initial, bool insertMode);

  // The field as it opens: the offered text, the cursor after it.
  [[nodiscard]] FieldOutputs Open() const;
  // One key; extended means code is a scan code. A character typed first replaces the
  // offered text, any other key keeps it for editing. Enter ends the edit, Esc ends it
  // with the offered text back, and so do the extended Up and Down with the text as it
  // stands. Ins switches the mode for this edit and the later ones.
  FieldOutputs Press(std::uint8_t code, bool extended);

  const ShortString& Text() const { return buffer_; }
  int Position() const { return pos_; }  // the cell (from 1) the next character goes into
  bool InsertMode() const { return insertMode_; }
  bool Finished() const { return finished_; }

 private:
  FieldOutputs Type(std::uint8_t c);
  FieldOutputs PlainKey(std::uint8_t code);
  FieldOutputs ExtendedKey(std::uint8_t scan);
  // The text from the cell under the cursor on, one character less; the cursor stays.
  FieldOutput DeleteAtCursor();

  int maxLen_;
  ShortString initial_;
  ShortString buffer_;
  int pos_;
  bool insertMode_;
  bool firstKey_ = true;
  bool finished_ = false;
};

}  // namespace lectern
