// Text memory cell buffer.
#include "pc/text_memory.h"

#include <algorithm>
#include <cstring>

namespace lectern {

// Every cell starts as a space with attribute 07h, light grey on black. rows must not be negative,
// since the cast to size_t would turn it into a huge size.
TextMemory::TextMemory(int rows) : rows_(rows), bytes_(static_cast<std::size_t>(rows) * kRowBytes, 0) {
  for (std::size_t i = 0; i < bytes_.size(); i += 2) {
    bytes_[i] = ' ';
    bytes_[i + 1] = 0x07;
  }
}

// A negative Offset result converted to size_t becomes a huge value, so this one comparison also
// catches cells before the buffer.
std::uint8_t TextMemory::Byte(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }

void TextMemory::SetByte(std::size_t offset, std::uint8_t value) {
  if (offset < bytes_.size()) bytes_[offset] = value;
}

// The column needs its own check because Offset is linear: column 81 of row 1 gives byte 160,
// which is column 1 of row 2.
static bool Inside(int col, int row, int rows) {
  return col >= 1 && col <= TextMemory::kColumns && row >= 1 && row <= rows;
}

// Only for cells already checked to be Inside.
static std::size_t CellOffset(int col, int row) { return static_cast<std::size_t>(TextMemory::Offset(col, row)); }

std::uint8_t TextMemory::Char(int col, int row) const {
  return Inside(col, row, rows_) ? bytes_[CellOffset(col, row)] : 0;
}

std::uint8_t TextMemory::Attr(int col, int row) const {
  return Inside(col, row, rows_) ? bytes_[CellOffset(col, row) + 1] : 0;
}

void TextMemory::SetCell(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  if (!Inside(col, row, rows_)) return;
  const std::size_t at = CellOffset(col, row);
  bytes_[at] = ch;
  bytes_[at + 1] = attr;
}

void TextMemory::SetChar(int col, int row, std::uint8_t ch) {
  if (Inside(col, row, rows_)) bytes_[CellOffset(col, row)] = ch;
}

void TextMemory::SetAttr(int col, int row, std::uint8_t attr) {
  if (Inside(col, row, rows_)) bytes_[CellOffset(col, row) + 1] = attr;
}

void TextMemory::ScrollBand(int left, int top, int right, int bottom, bool down, std::uint8_t fillAttr) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kColumns);
  bottom = std::min(bottom, rows_);
  if (left > right || top > bottom) return;
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  if (down) {
    // Runs from the bottom up so that each row is copied before it is overwritten. For rows 2..4,
    // row 4 takes 3, then row 3 takes 2, and row 2 is blanked below.
    for (int row = bottom; row > top; --row)
      std::memmove(&bytes_[CellOffset(left, row)], &bytes_[CellOffset(left, row - 1)], width);
  } else {
    for (int row = top; row < bottom; ++row)
      std::memmove(&bytes_[CellOffset(left, row)], &bytes_[CellOffset(left, row + 1)], width);
  }
  const int emptied = down ? top : bottom;
  for (int col = left; col <= right; ++col) SetCell(col, emptied, ' ', fillAttr);
  // Records the clamped band. A one-row band is only blanked, so it leaves no hint.
  if (left == 1 && right == kColumns && top < bottom) hints_.push_back({top, bottom, down ? 1 : -1});
}

// Also drops scroll hints not yet taken, which describe the old contents.
void TextMemory::Resize(int rows) { *this = TextMemory(rows); }

std::vector<ScrollHint> TextMemory::TakeScrollHints() {
  std::vector<ScrollHint> taken;
  taken.swap(hints_);
  return taken;
}

}  // namespace lectern
