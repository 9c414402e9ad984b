// Display detection and the direct writers: cells go straight into text memory,
// addressed linearly, so a text running past column 80 continues on the next row.
#include "screen/screen.h"

#include <array>
#include <cstddef>

namespace lectern {

namespace {

// Works out which display adapter is present and writes characters, attributes and boxes into text
// memory. The writers turn a column and row into a byte offset and step two bytes per cell,
// character first and attribute second, through PutByte, which drops negative offsets. FramedBox
// clears an area and then draws a box in it, and both steps go through WriteAt. The constructor
// runs DetectVideo, whose stored segment and retrace setting stay as they are until it runs again.
void PutByte(TextMemory& memory, std::ptrdiff_t offset, std::uint8_t value) {
  if (offset >= 0) memory.SetByte(static_cast<std::size_t>(offset), value);
}

struct BoxChars {
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

constexpr std::array<BoxChars, 5> kBoxStyles = {{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // blank frame
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // single lines
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // double lines
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  // double vertical, single horizontal
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},  // single vertical, double horizontal
}};

// A style outside 0 to 4 is itself the character for the whole frame, cut to its low byte: style
// 219 uses character 219 for the sides and corners alike.
BoxChars BoxStyle(int style) {
  if (style >= 0 && style < static_cast<int>(kBoxStyles.size())) return kBoxStyles[static_cast<std::size_t>(style)];
  const auto c = static_cast<std::uint8_t>(style & 0xFF);
  return {c, c, c, c, c, c};
}

ShortString First80(const ShortString& text) {
  ShortString cut = text;
  if (cut.size() > static_cast<std::size_t>(TextMemory::kColumns)) cut.resize(TextMemory::kColumns);
  return cut;
}

ShortString OneChar(std::uint8_t ch) {
  ShortString s;
  s.push_back(ch);
  return s;
}

}  // namespace

ShortString FillString(std::uint8_t ch, int count) {
  ShortString s;
  if (count > 0) s.Append(static_cast<std::size_t>(count > 255 ? 255 : count), ch);
  return s;
}

ShortString RepeatChar(int count, std::uint8_t ch) {
  if (count == 0) return {};
  if (count < 0 || count > TextMemory::kColumns) return OneChar(ch);
  return FillString(ch, count);
}

Screen::Screen(TextMemory& memory, VideoBios& bios) : memory_(memory), bios_(bios) { DetectVideo(); }

std::uint8_t Screen::GetVideoMode() const { return bios_.GetVideoMode(); }

// Asks for the display combination first, then the EGA information, then the equipment word, where
// bits 4 and 5 both set mean a monochrome display. In the result, 1, 3, 5 and 7 are the kinds
// IsColourDisplay takes as monochrome.
std::uint8_t Screen::AdapterKind() const {
  if (auto code = bios_.ReadDisplayCombination()) {
    switch (*code) {
      case 0x00: return 0;
      case 0x01: return 1;
      case 0x04: return 6;
      case 0x05: return 5;
      case 0x07: return 7;
      case 0x08: return 8;
      case 0x0A: return 4;
      case 0x0C: return 4;
      case 0x0B: return 3;
      default: return 2;
    }
  }
  const auto ega = bios_.EgaInformation();
  if (!ega) return (bios_.EquipmentWord() & 0x30) == 0x30 ? 1 : 2;
  return *ega == 0 ? 6 : 5;
}

bool Screen::IsColourDisplay() const {
  const std::uint8_t kind = AdapterKind();
  if (kind == 1 || kind == 3 || kind == 5 || kind == 7) return false;
  // Mode 2 is the 80-column text mode with colour turned off, so even a colour adapter answers
  // false in it.
  return GetVideoMode() != 2;
}

bool Screen::IsEgaOrVga() const {
  return bios_.ProbeStateSave() || bios_.ProbeAlternateSelect() || bios_.EgaInformation().has_value();
}

void Screen::DetectVideo() {
  if (GetVideoMode() == 7) {
    screenSegment_ = 0xB000;
    retraceWait_ = false;
  } else {
    screenSegment_ = 0xB800;
    // A CGA shows snow when its memory is written during display, so the wait is set for adapters
    // that answer none of the EGA or VGA probes.
    retraceWait_ = !IsEgaOrVga();
  }
}

void Screen::WriteAt(int column, int row, std::uint8_t attr, const ShortString& text) {
  std::ptrdiff_t at = TextMemory::Offset(column, row);
  for (std::size_t i = 0; i < text.size(); ++i, at += 2) {
    PutByte(memory_, at, text[i]);
    PutByte(memory_, at + 1, attr);
  }
}

// Leaves the attribute bytes alone, so the text takes the colours already there.
void Screen::WriteChars(int column, int row, const ShortString& text) {
  std::ptrdiff_t at = TextMemory::Offset(column, row);
  for (std::size_t i = 0; i < text.size(); ++i, at += 2) PutByte(memory_, at, text[i]);
}

void Screen::SetAttrs(int column, int row, std::uint8_t attr, int count) {
  // Count is bounded by the screen: a count that a reversed rectangle made negative
  // writes nothing rather than sweeping the whole of text memory.
  std::ptrdiff_t at = TextMemory::Offset(column, row) + 1;
  const int cells = count < 0 ? 0 : count;
  for (int i = 0; i < cells; ++i, at += 2) {
    if (at >= static_cast<std::ptrdiff_t>(memory_.SizeBytes())) break;
    PutByte(memory_, at, attr);
  }
}

void Screen::WriteColours(int column, int row, unsigned fg, unsigned bg, const ShortString& text) {
  WriteAt(column, row, MakeAttr(fg, bg), First80(text));
}

void Screen::CentreColours(int left, int right, int row, unsigned fg, unsigned bg, const ShortString& text) {
  const ShortString cut = First80(text);
  const int width = right - left + 1;
  const int length = static_cast<int>(cut.size());
  // A text of 4 in columns 10 to 20 leaves 7 cells and starts at 10 + 3 = 13, the odd cell going
  // to the right; a text too long for the span starts at left and runs past right.
  const int column = length >= width ? left : left + (width - length) / 2;
  WriteColours(column, row, fg, bg, cut);
}

void Screen::PaintRect(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg) {
  const std::uint8_t attr = MakeAttr(fg, bg);
  for (int y = y1; y <= y2; ++y) SetAttrs(x1, y, attr, x2 - x1 + 1);
}

void Screen::ClearRect(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg) {
  // Without this limit, a width above 80 would make RepeatChar give one blank instead of a run.
  if (x2 > TextMemory::kColumns) x2 = TextMemory::kColumns;
  const std::uint8_t attr = MakeAttr(fg, bg);
  const ShortString blanks = RepeatChar(x2 - x1 + 1, ' ');
  for (int y = y1; y <= y2; ++y) WriteAt(x1, y, attr, blanks);
}

void Screen::DrawBox(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, int style) {
  const BoxChars box = BoxStyle(style);
  const std::uint8_t attr = MakeAttr(fg, bg);
  // The corners take two cells of the width: a box over columns 1 to 10 leaves 8 for the line.
  const ShortString horizontal = RepeatChar(x2 - x1 - 1, box.horizontal);
  WriteAt(x1, y1, attr, OneChar(box.topLeft));
  WriteAt(x1 + 1, y1, attr, horizontal);
  WriteAt(x2, y1, attr, OneChar(box.topRight));
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    WriteAt(x1, y, attr, OneChar(box.vertical));
    WriteAt(x2, y, attr, OneChar(box.vertical));
  }
  WriteAt(x1, y2, attr, OneChar(box.bottomLeft));
  WriteAt(x1 + 1, y2, attr, horizontal);
  WriteAt(x2, y2, attr, OneChar(box.bottomRight));
}

void Screen::FramedBox(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, int style) {
  ClearRect(x1, y1, x2, y2, fg, bg);
  // Drawn after the clearing, which would wipe it. The frame stands one column in from each side:
  // columns 5 to 20 get a frame from 6 to 19 with a blank margin beside it.
  DrawBox(x1 + 1, y1, x2 - 1, y2, fg, bg, style);
}

}  // namespace lectern
