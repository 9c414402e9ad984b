// Text memory: the PC's 80-column cell buffer. Everything the viewer draws lands here;
// a terminal backend presents it. Two bytes a cell (code page 437 character, attribute),
// cell (col, row) at byte (row-1)*160 + (col-1)*2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lectern {

// A one-line move of a band of rows, recorded so that a backend can scroll the real
// terminal instead of redrawing the band. lines > 0 moves the rows down (insert line),
// lines < 0 moves them up (delete line).
struct ScrollHint {
  int top = 1;
  int bottom = 1;
  int lines = 0;
};

class TextMemory {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRowBytes = kColumns * 2;

  explicit TextMemory(int rows);

  // Byte offset of cell (col, row), 1-based; negative for cells before the buffer.
  // Linear, so a column past 80 lands in the next row, as on the PC.
  static constexpr std::ptrdiff_t Offset(int col, int row) {
    return static_cast<std::ptrdiff_t>(row - 1) * kRowBytes + static_cast<std::ptrdiff_t>(col - 1) * 2;
  }

  int Rows() const { return rows_; }
  std::size_t SizeBytes() const { return bytes_.size(); }

  // Byte access by offset; reads outside give 0, writes outside are dropped.
  std::uint8_t Byte(std::size_t offset) const;
  void SetByte(std::size_t offset, std::uint8_t value);

  // Cell access, 1-based; writes outside the screen are dropped, reads give 0.
  std::uint8_t Char(int col, int row) const;
  std::uint8_t Attr(int col, int row) const;
  void SetCell(int col, int row, std::uint8_t ch, std::uint8_t attr);
  void SetChar(int col, int row, std::uint8_t ch);
  void SetAttr(int col, int row, std::uint8_t attr);

  // Moves the cells of columns left..right, rows top..bottom by one row (down when
  // down is true) and blanks the emptied row with spaces in fillAttr. When the band
  // spans the full width, a ScrollHint is recorded for the backend.
  void ScrollBand(int left, int top, int right, int bottom, bool down, std::uint8_t fillAttr);

  // Changes the number of rows (after a mode switch); contents are cleared.
  void Resize(int rows);

  const std::uint8_t* data() const { return bytes_.data(); }

  // The backend takes the scrolls recorded since its last presentation.
  std::vector<ScrollHint> TakeScrollHints();

 private:
  int rows_;
  std::vector<std::uint8_t> bytes_;
  std::vector<ScrollHint> hints_;
};

}  // namespace lectern
