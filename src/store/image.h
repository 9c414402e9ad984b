// The manuscript image: header record, text blocks A and B, phrase table, and the way a
// line is found. The viewer reads the image in place and trusts its layout, but no
// accessor here reads outside the image, whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lectern::image {

// Layout of the image, offsets from its first byte.
constexpr std::size_t kHeaderSize = 36956;
constexpr std::size_t kHeaderPadded = 36960;
constexpr std::size_t kBlockSize = 64512;
constexpr std::size_t kPhraseTableSize = 896;
constexpr std::size_t kBlockAOffset = kHeaderPadded;
constexpr std::size_t kBlockBOffset = kBlockAOffset + kBlockSize;
constexpr std::size_t kPhraseTableOffset = kBlockBOffset + kBlockSize;
constexpr std::size_t kImageSize = kPhraseTableOffset + kPhraseTableSize;  // 166,880

// Header fields.
constexpr std::size_t kIndent = 0x0001;
constexpr std::size_t kSchemeNumber = 0x0002;
constexpr std::size_t kCustomBarAttr = 0x0003;
constexpr std::size_t kCustomNormalAttr = 0x0004;
constexpr std::size_t kCustomBoldAttr = 0x0005;
constexpr std::size_t kCustomItalicAttr = 0x0006;
constexpr std::size_t kCustomUnderlineAttr = 0x0007;
constexpr std::size_t kMenuScreenAttr = 0x0008;
constexpr std::size_t kMenuSelectAttr = 0x0009;
constexpr std::size_t kShortTitle = 0x000A;  // string of up to 30
constexpr std::size_t kShortTitleMax = 30;
constexpr std::size_t kTitleLineCount = 0x0029;
constexpr std::size_t kTitleLines = 0x002A;  // 3 strings of up to 40, 41 bytes apart
constexpr std::size_t kTitleLineMax = 40;
constexpr std::size_t kMaxTitleLines = 3;
constexpr std::size_t kMenuStyle = 0x00A5;
constexpr std::size_t kSectionTitleCount = 0x00A6;
constexpr std::size_t kSectionTitles = 0x00A7;  // 56 strings of up to 40, 41 bytes apart
constexpr std::size_t kSectionTitleMax = 40;
constexpr std::size_t kMaxSectionTitles = 56;
constexpr std::size_t kSplitLine = 0x099F;
constexpr std::size_t kLastLineB = 0x09A1;
constexpr std::size_t kLineCount = 0x09AD;
constexpr std::size_t kLineIndexBase = 0x09AD;  // entry k at base + 2k, k = 1..16,800
constexpr std::size_t kMaxLines = 16800;
constexpr std::size_t kSectionCount = 0x8CEF;
constexpr std::size_t kSectionStartBase = 0x8CEE;  // entry k at base + 2k, k = 1..140
constexpr std::size_t kMaxSections = 140;
constexpr std::size_t kPhraseCoding = 0x8E08;
constexpr std::size_t kInfoLineCount = 0x8E09;
constexpr std::size_t kInfoLines = 0x8E0A;  // 10 strings of up to 58, 59 bytes apart
constexpr std::size_t kInfoLineMax = 58;
constexpr std::size_t kMaxInfoLines = 10;
constexpr std::size_t kOutputPermission = 0x9058;
constexpr std::size_t kPageBreakChar = 0x9059;
constexpr std::size_t kBackdropFlag = 0x905A;
constexpr std::size_t kBackdropLineCount = 0x905B;

constexpr std::size_t kPhraseCount = 128;
constexpr std::size_t kPhraseEntry = 7;
constexpr std::size_t kPhraseMax = 6;
constexpr std::uint8_t kFirstPhraseCode = 127;
constexpr std::uint8_t kLastPhraseCode = 254;

// Codes inside plain text.
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kLineEnd = 13;
constexpr std::uint8_t kUnderlineOn = 3;
constexpr std::uint8_t kUnderlineOff = 4;
constexpr std::uint8_t kBoldOff = 5;
constexpr std::uint8_t kBoldOn = 6;
constexpr std::uint8_t kItalicOn = 16;
constexpr std::uint8_t kItalicOff = 17;
constexpr std::uint8_t kAttributeRunLine = 27;
constexpr std::uint8_t kCharacterRunLine = 0;
constexpr std::uint8_t kRawLineMarker = 1;

constexpr bool IsStyleCode(std::uint8_t c) {
  return c == kUnderlineOn || c == kUnderlineOff || c == kBoldOff || c == kBoldOn || c == kItalicOn || c == kItalicOff;
}

// What the viewer does with the image sets limits of its own, which the binder keeps
// every manuscript within.
// The backdrop lines stored after the text: BackdropLineCount is one byte.
constexpr std::size_t kMaxBackdropLines = 255;
// A line's text, with tabs and phrases expanded, is a ShortString: the decoder keeps this
// many characters and drops the rest.
constexpr std::size_t kLongestLine = 255;
// The sideways shift: Right (one column) and Tab (eight) move it only while it is at most
// kLastShiftingOffset columns, so no shift is wider than kWidestShift, and no column of a
// line beyond kWidestShift + 80 ever comes into view.
constexpr int kLastShiftingOffset = 185;
constexpr int kWideShiftStep = 8;
constexpr int kWidestShift = kLastShiftingOffset + kWideShiftStep;  // 193
// The colour schemes the header's SchemeNumber and the command line choose from: 0 to
// kLastScheme.
constexpr std::uint8_t kLastScheme = 18;

// What the reader may do with the text besides reading it (the header's OutputPermission).
// The image is trusted: any other value is kept as it is and allows neither.
enum class OutputPermit : std::uint8_t { kNone = 0, kPrint = 1, kPrintAndFile = 2 };

// A view of a loaded image. Read access to every header field; write access (in memory
// only) to the three fields the viewer changes: SchemeNumber, the section titles'
// length bytes (and padding) and MenuStyle.
class Manuscript {
 public:
  // bytes must hold at least kImageSize bytes and outlive the view.
  explicit Manuscript(std::uint8_t* bytes) : bytes_(bytes) {}

  std::uint8_t* Bytes() { return bytes_; }
  const std::uint8_t* Bytes() const { return bytes_; }

  std::uint8_t Byte(std::size_t offset) const { return offset < kImageSize ? bytes_[offset] : 0; }
  std::uint16_t Word(std::size_t offset) const {
    return static_cast<std::uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
  }

  std::uint8_t Indent() const { return Byte(kIndent); }
  std::uint8_t SchemeNumber() const { return Byte(kSchemeNumber); }
  void SetSchemeNumber(std::uint8_t n) { bytes_[kSchemeNumber] = n; }
  std::uint8_t CustomBarAttr() const { return Byte(kCustomBarAttr); }
  std::uint8_t CustomNormalAttr() const { return Byte(kCustomNormalAttr); }
  std::uint8_t CustomBoldAttr() const { return Byte(kCustomBoldAttr); }
  std::uint8_t CustomItalicAttr() const { return Byte(kCustomItalicAttr); }
  std::uint8_t CustomUnderlineAttr() const { return Byte(kCustomUnderlineAttr); }
  std::uint8_t MenuScreenAttr() const { return Byte(kMenuScreenAttr); }
  std::uint8_t MenuSelectAttr() const { return Byte(kMenuSelectAttr); }
  std::string_view ShortTitle() const { return String(kShortTitle, kShortTitleMax); }
  std::uint8_t TitleLineCount() const { return Byte(kTitleLineCount); }
  // k = 1..3
  std::string_view TitleLine(int k) const { return String(kTitleLines + 41 * (k - 1), kTitleLineMax); }
  std::uint8_t MenuStyle() const { return Byte(kMenuStyle); }
  void SetMenuStyle(std::uint8_t style) { bytes_[kMenuStyle] = style; }
  std::uint8_t SectionTitleCount() const { return Byte(kSectionTitleCount); }
  // k = 1..56
  std::string_view SectionTitle(int k) const { return String(SectionTitleOffset(k), kSectionTitleMax); }
  // Rewrites title k in memory (cut to 40 characters).
  void SetSectionTitle(int k, std::string_view title);
  std::uint16_t SplitLine() const { return Word(kSplitLine); }
  std::uint16_t LineCount() const { return Word(kLineCount); }
  // k = 1..16,800: offset of line k in its block.
  std::uint16_t LineIndex(int k) const { return Word(kLineIndexBase + 2 * static_cast<std::size_t>(k)); }
  std::uint8_t SectionCount() const { return Byte(kSectionCount); }
  // k = 1..140
  std::uint16_t SectionStart(int k) const { return Word(kSectionStartBase + 2 * static_cast<std::size_t>(k)); }
  std::uint8_t PhraseCoding() const { return Byte(kPhraseCoding); }
  std::uint8_t InfoLineCount() const { return Byte(kInfoLineCount); }
  // k = 1..10
  std::string_view InfoLine(int k) const { return String(kInfoLines + 59 * (k - 1), kInfoLineMax); }
  OutputPermit OutputPermission() const { return static_cast<OutputPermit>(Byte(kOutputPermission)); }
  std::uint8_t PageBreakChar() const { return Byte(kPageBreakChar); }
  std::uint8_t BackdropFlag() const { return Byte(kBackdropFlag); }
  std::uint8_t BackdropLineCount() const { return Byte(kBackdropLineCount); }

  // Phrase for code 127..254: its characters (length 0..6).
  std::string_view Phrase(std::uint8_t code) const;

  // The block that holds line k (A when k <= SplitLine, else B), as a view that reads
  // the line end (13) past its end.
  struct Block {
    const std::uint8_t* bytes;
    // Byte at pos, or 13 past the end of the block.
    std::uint8_t At(std::size_t pos) const { return pos < kBlockSize ? bytes[pos] : kLineEnd; }
  };
  Block SelectBlock(int line) const;
  // Offset of line k's first byte in its block.
  std::size_t LineStart(int line) const { return LineIndex(line); }

 private:
  static std::size_t SectionTitleOffset(int k) { return kSectionTitles + 41 * static_cast<std::size_t>(k - 1); }
  std::string_view String(std::size_t offset, std::size_t capacity) const;

  std::uint8_t* bytes_;
};

}  // namespace lectern::image
