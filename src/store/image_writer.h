// Building manuscript images: header fields, stored lines filled into block A and then
// block B, the phrase table. Used by lectern-bind and by tests to make fixtures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lectern::image {

struct Phrase {
  std::string text;  // up to 6 characters
};

struct ImageSpec {
  std::uint8_t indent = 0;
  std::uint8_t schemeNumber = 0;
  std::uint8_t customBarAttr = 0x70, customNormalAttr = 0x07, customBoldAttr = 0x0E, customItalicAttr = 0x0A,
               customUnderlineAttr = 0x0F;
  std::uint8_t menuScreenAttr = 0x1F, menuSelectAttr = 0x70;
  std::string shortTitle;               // up to 30
  std::vector<std::string> titleLines;  // up to 3, each up to 40
  std::uint8_t menuStyle = 0;
  std::vector<std::string> sectionTitles;    // up to 56, each up to 40
  std::vector<std::uint16_t> sectionStarts;  // up to 140, ascending, 1..N
  // Stored bytes of each line, without the line end 13 (already encoded: phrase codes,
  // style codes, run lines...). Line k is lines[k-1].
  std::vector<std::string> lines;
  std::vector<std::string> backdropLines;  // stored in block B after line N
  bool phraseCoding = false;
  std::array<std::string, 128> phrases;  // entry i for code 127 + i, up to 6 characters
  std::vector<std::string> infoLines;    // up to 10, each up to 58
  std::uint8_t outputPermission = 2;
  std::uint8_t pageBreakChar = 0;
  bool backdropFlag = false;
  // Identical lines (and lines equal to the tail of another) share their stored bytes.
  bool shareLines = true;
};

struct BuildError {
  std::string message;
};

struct BuildResult {
  std::vector<std::uint8_t> image;  // kImageSize bytes when ok
  std::optional<BuildError> error;
  std::size_t storedBytes = 0;  // bytes of the blocks that some line covers
};

// Lays out the image. Errors (limits exceeded, lines that do not fit) name what is over
// and by how much; nothing is cut silently. Besides the capacities of the layout it
// checks what the viewer relies on without checking: at least one line, no line end
// (13) inside a stored line, section starts ascending between 1 and N, no more section
// titles than sections. Display values (indent, scheme, menu style, permission) are
// written as given, so that tests can build images with values out of range.
BuildResult BuildImage(const ImageSpec& spec);

// The bytes the text blocks would cover for these stored lines, filled into as many
// 64,512-byte blocks as they need (the image's two-block capacity ignored), with or
// without sharing. Equals BuildResult::storedBytes for a document without backdrop
// lines that fits.
std::size_t StoredBytes(const std::vector<std::string>& lines, bool share);

}  // namespace lectern::image
