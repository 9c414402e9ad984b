// Key reading with idle time, and the one-line field editor behind every typed answer.
// All of its output goes through the console's cursor-addressed writing.
#include "screen/keyboard.h"

namespace lectern {

namespace {

// Waits for keys and runs the field editor behind typed answers. PromptLine paints a prompt and
// its field and calls EditLine, which loops: GetKey returns a code, LineEditor::Press turns it
// into outputs, and ShowField carries them out on the console. While a BottomRowHold exists,
// GetKey also maintains a copy of the bottom row, so copyRow_, covered_ and cursorMoved_ have to
// change together. GetKey leaves extendedKey_ set for the key just read, and EditLine hands it on
// to Press.
ShortString Spaces(int count) { return FillString(' ', count); }

}  // namespace

ShortString UpperCase(const ShortString& text) {
  ShortString upper;
  for (std::size_t i = 0; i < text.size(); ++i) upper.push_back(UpperCase(text[i]));
  return upper;
}

Keyboard::Keyboard(Console& console, Screen& screen) : console_(console), screen_(screen) {}

std::uint8_t Keyboard::GetKey() {
  // Idle first, even with a key already waiting: the idle call is what lets the
  // wait block instead of spinning. A resize ends an idle call early, so the copy of the
  // bottom row follows before the screen is presented again.
  do {
    KeepBottomRowInSight();
    console_.Idle();
    KeepBottomRowInSight();
  } while (!console_.KeyPressed());
  ReturnCursor();
  // A zero is the first half of an extended key: the second read gives its scan code, and leaving
  // that unread would make the next call take it for a typed character.
  const std::uint8_t code = console_.ReadKey();
  if (code != 0) {
    extendedKey_ = false;
    return code;
  }
  extendedKey_ = true;
  return console_.ReadKey();
}

void Keyboard::KeepBottomRowInSight() {
  if (holds_ == 0) return;
  TextMemory& memory = console_.Memory();
  const int bottom = memory.Rows();
  const int shown = console_.Term().Rows();
  // With 25 rows in text memory and a terminal of 20, the copy goes to row 20; a terminal of 25 or
  // more, or one reporting 0, gets none.
  const int row = shown >= 1 && shown < bottom ? shown : 0;
  if (row != copyRow_) {
    // The old copy is taken away before a new row is saved: when the terminal goes from 20 rows to
    // 18, row 20 must get its own cells back.
    PutBackCoveredRow();
    if (row == 0) return;
    covered_.clear();
    for (int col = 1; col <= TextMemory::kColumns; ++col) {
      covered_.push_back(memory.Char(col, row));
      covered_.push_back(memory.Attr(col, row));
    }
    copyRow_ = row;
  }
  if (copyRow_ == 0) return;
  for (int col = 1; col <= TextMemory::kColumns; ++col)
    memory.SetCell(col, copyRow_, memory.Char(col, bottom), memory.Attr(col, bottom));
  VideoBios& bios = console_.Bios();
  if (bios.CursorRow() == bottom) {
    bios.SetCursorPosition(bios.CursorColumn(), copyRow_);
    cursorMoved_ = true;
  }
}

void Keyboard::ReturnCursor() {
  if (!cursorMoved_) return;
  VideoBios& bios = console_.Bios();
  bios.SetCursorPosition(bios.CursorColumn(), console_.Memory().Rows());
  cursorMoved_ = false;
}

void Keyboard::PutBackCoveredRow() {
  ReturnCursor();
  if (copyRow_ == 0) return;
  TextMemory& memory = console_.Memory();
  if (copyRow_ < memory.Rows()) {  // a row the screen still has
    // covered_ holds character and attribute in turn, so column 3 is at indexes 4 and 5.
    for (int col = 1; col <= TextMemory::kColumns; ++col)
      memory.SetCell(col, copyRow_, covered_[2 * (col - 1)], covered_[2 * (col - 1) + 1]);
  }
  copyRow_ = 0;
  covered_.clear();
}

bool Keyboard::WaitKeyUnless(const std::function<bool()>& stop) {
  for (;;) {
    if (stop()) return false;
    console_.Idle();
    // Asked again after the idle call, so a condition that came true during it wins over a key
    // that arrived meanwhile; that key stays unread.
    if (stop()) return false;
    if (console_.KeyPressed()) return true;
  }
}

void Keyboard::DetectDisplay() {
  const std::uint8_t mode = screen_.GetVideoMode();
  monoDisplay_ = mode == 7;
  console_.Bios().SetRetraceWait(mode != 7 && !screen_.IsEgaOrVga());
}

void Keyboard::SetNormalCursor() {
  if (monoDisplay_)
    console_.Bios().SetCursorShape(12, 13);
  else
    console_.Bios().SetCursorShape(6, 7);
}

void Keyboard::MoveAndWrite(int column, int row, const ShortString& text) {
  console_.GotoXY(column, row);
  console_.Write(text.view());
}

void Keyboard::ShowField(int startCol, const FieldOutputs& outputs) {
  auto cursorTo = [this](int x) { console_.GotoXY(x, console_.WhereY()); };
  for (const FieldOutput& output : outputs) {
    switch (output.kind) {
      case FieldOutput::Kind::kShow: MoveAndWrite(startCol, console_.WhereY(), output.text); break;
      case FieldOutput::Kind::kShowInPlace: {
        // Read before the write moves the cursor: from column 12 with columns 1 it ends in column
        // 13, wherever the text stopped.
        const int x = console_.WhereX();
        MoveAndWrite(startCol, console_.WhereY(), output.text);
        cursorTo(x + output.columns);
        break;
      }
      case FieldOutput::Kind::kWrite: console_.Write(output.text.view()); break;
      case FieldOutput::Kind::kCursorTo: cursorTo(startCol + output.columns); break;
      case FieldOutput::Kind::kCursorBy: cursorTo(console_.WhereX() + output.columns); break;
    }
  }
}

ShortString Keyboard::EditLine(int column, int row, int maxLen, const ShortString& initial, std::uint8_t& lastKey) {
  LineEditor editor(maxLen, initial, insertMode_);
  // The terminal knows for as long as the line is read, whichever way the edit ends.
  struct Reading {
    Terminal& terminal;
    explicit Reading(Terminal& t) : terminal(t) { terminal.LineInput(true); }
    ~Reading() { terminal.LineInput(false); }
  } reading(console_.Term());

  console_.GotoXY(column, row);
  const int startCol = console_.WhereX();
  ShowField(startCol, editor.Open());
  SetNormalCursor();
  std::uint8_t key = 0;
  do {
    key = GetKey();
    ShowField(startCol, editor.Press(key, extendedKey_));
    // Copied after each key, so Ins pressed here also decides the mode of the next edit.
    insertMode_ = editor.InsertMode();
  } while (!editor.Finished());
  lastKey = key;
  return editor.Text();
}

void Keyboard::PromptLine(int column, int row, int maxLen, const ShortString& prompt, ShortString& text,
                          std::uint8_t& lastKey) {
  console_.GotoXY(column, row);
  const std::uint8_t saved = console_.TextAttr();
  console_.TextColor(15);
  console_.Write(prompt.view());
  // As attributes, 112 is 7 * 16 + 0 and 31 is 1 * 16 + 15; the blanks written next show the
  // field's full width.
  console_.SetTextAttr(monoDisplay_ ? 112 : 31);
  console_.Write(Spaces(maxLen).view());

  text = EditLine(column + static_cast<int>(prompt.size()), row, maxLen, text, lastKey);

  console_.SetTextAttr(saved);
  // Redraws prompt and answer in the caller's attribute; the blanks after them clear the rest of
  // the field, 15 of them for 5 characters in a field of 20.
  MoveAndWrite(column, row, prompt + text);
  console_.Write(Spaces(maxLen - static_cast<int>(text.size())).view());
}

}  // namespace lectern
