// The field editor's rules, key by key, and the writes that show each key's effect.
#include "screen/line_editor.h"

#include "pc/keys.h"

namespace lectern {

namespace {

ShortString Blanks(int count) {
  ShortString blanks;
  if (count > 0) blanks.Append(static_cast<std::size_t>(count), ' ');
  return blanks;
}

FieldOutput Show(const ShortString& text) { return {FieldOutput::Kind::kShow, text, 0}; }
FieldOutput ShowInPlace(const ShortString& text, int columns) {
  return {FieldOutput::Kind::kShowInPlace, text, columns};
}
FieldOutput Write(const ShortString& text) { return {FieldOutput::Kind::kWrite, text, 0}; }
FieldOutput CursorTo(int cell) { return {FieldOutput::Kind::kCursorTo, {}, cell}; }
FieldOutput CursorBy(int columns) { return {FieldOutput::Kind::kCursorBy, {}, columns}; }

}  // namespace

LineEditor::LineEditor(int maxLen, const ShortString& initial, bool insertMode)
    // A field wider than a ShortString could never be filled; keeping maxLen within it
    // keeps pos and the buffer in step.
    : maxLen_(maxLen > static_cast<int>(ShortString::kCapacity) ? static_cast<int>(ShortString::kCapacity) : maxLen),
      initial_(initial),
      buffer_(initial),
      pos_(static_cast<int>(initial.size()) + 1),
      insertMode_(insertMode) {}

FieldOutputs LineEditor::Open() const { return {Show(buffer_)}; }

FieldOutputs LineEditor::Press(std::uint8_t code, bool extended) {
  const bool typed = !extended && IsEditableChar(code);
  FieldOutputs out;
  if (firstKey_ && typed) {
    buffer_.clear();
    pos_ = 1;
    out = {CursorTo(0), Write(Blanks(maxLen_)), CursorTo(0)};
  }
  firstKey_ = false;

  FieldOutputs step;
  if (typed && pos_ <= maxLen_)
    step = Type(code);
  else if (!extended)
    step = PlainKey(code);
  else
    step = ExtendedKey(code);
  out.insert(out.end(), step.begin(), step.end());

  finished_ = extended ? code == scan::kUp || code == scan::kDown : code == plain::kEnter || code == plain::kEsc;
  return out;
}

FieldOutputs LineEditor::Type(std::uint8_t c) {
  const std::size_t at = static_cast<std::size_t>(pos_ - 1);
  if (insertMode_) {
    if (static_cast<int>(buffer_.size()) >= maxLen_) return {};  // a full field takes nothing more
    buffer_.insert(at, c);
    // In the last cell the cursor stays on what was typed.
    if (pos_ == maxLen_) return {ShowInPlace(buffer_, 0)};
    ++pos_;
    return {ShowInPlace(buffer_, 1)};
  }
  buffer_.erase(at);
  buffer_.insert(at, c);
  ShortString typed;
  typed.push_back(c);
  if (pos_ == maxLen_) return {Write(typed), CursorBy(-1)};
  ++pos_;
  return {Write(typed)};
}

FieldOutputs LineEditor::PlainKey(std::uint8_t code) {
  if (code == plain::kBackspace && pos_ > 1) {
    --pos_;
    return {DeleteAtCursor(), CursorBy(-1)};
  }
  if (code == plain::kEsc) {
    buffer_ = initial_;
    return {Show(buffer_), Write(Blanks(maxLen_ - static_cast<int>(initial_.size())))};
  }
  return {};
}

FieldOutputs LineEditor::ExtendedKey(std::uint8_t scan) {
  switch (scan) {
    case scan::kHome: pos_ = 1; return {CursorTo(0)};
    case scan::kLeft:
      if (pos_ == 1) return {};
      --pos_;
      return {CursorBy(-1)};
    case scan::kRight:
      if (pos_ >= maxLen_ || pos_ >= static_cast<int>(buffer_.size()) + 1) return {};
      ++pos_;
      return {CursorBy(1)};
    case scan::kEnd: {
      // After the last character, or on it when the field is full.
      const int length = static_cast<int>(buffer_.size());
      pos_ = length < maxLen_ ? length + 1 : length;
      return {CursorTo(pos_ - 1)};
    }
    case scan::kIns: insertMode_ = !insertMode_; return {};
    case scan::kDel: return {DeleteAtCursor()};
    default: return {};
  }
}

FieldOutput LineEditor::DeleteAtCursor() {
  buffer_.erase(static_cast<std::size_t>(pos_ - 1));
  ShortString shown = buffer_;
  shown.push_back(' ');  // over the cell the last character leaves
  return ShowInPlace(shown, 0);
}

}  // namespace lectern
