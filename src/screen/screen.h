// Display detection and the direct screen writers: text and attributes straight into
// text memory, rectangles and boxes. None of the writers moves the cursor.
#pragma once

#include <cstdint>

#include "pc/text_memory.h"
#include "pc/video_bios.h"
#include "text/short_string.h"

namespace lectern {

// background * 16 + foreground, kept to 8 bits; the foreground is OR-ed in, so a
// foreground above 15 changes the background bits.
constexpr std::uint8_t MakeAttr(unsigned foreground, unsigned background) {
  return static_cast<std::uint8_t>(((background << 4) | foreground) & 0xFF);
}

// count (0..255) copies of ch.
ShortString FillString(std::uint8_t ch, int count);
// For the box and clearing writers: empty for count 0, a single character for counts
// above 80 (or below 0, as a negative width gives), else count copies.
ShortString RepeatChar(int count, std::uint8_t ch);

class Screen {
 public:
  Screen(TextMemory& memory, VideoBios& bios);

  TextMemory& Memory() { return memory_; }
  VideoBios& Bios() { return bios_; }

  // Detection.
  std::uint8_t GetVideoMode() const;
  std::uint8_t AdapterKind() const;  // 0..8
  bool IsColourDisplay() const;
  bool IsEgaOrVga() const;
  void DetectVideo();
  std::uint16_t ScreenSegment() const { return screenSegment_; }
  bool RetraceWait() const { return retraceWait_; }

  // Writers; cells outside text memory are dropped.
  void WriteAt(int column, int row, std::uint8_t attr, const ShortString& text);
  void WriteChars(int column, int row, const ShortString& text);
  void SetAttrs(int column, int row, std::uint8_t attr, int count);
  void WriteColours(int column, int row, unsigned fg, unsigned bg, const ShortString& text);
  void CentreColours(int left, int right, int row, unsigned fg, unsigned bg, const ShortString& text);
  void PaintRect(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg);
  void ClearRect(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg);
  void DrawBox(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, int style);
  void FramedBox(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, int style);

 private:
  TextMemory& memory_;
  VideoBios& bios_;
  std::uint16_t screenSegment_ = 0xB800;
  bool retraceWait_ = false;
};

}  // namespace lectern
