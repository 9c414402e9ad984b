// The manuscript image as carried at the end of an executable: the image, then a 16-byte
// trailer ("LCTNIMG1", image length and CRC-32 of the image, both 32-bit little-endian).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lectern::image {

constexpr std::size_t kTrailerSize = 16;
constexpr char kTrailerMagic[] = "LCTNIMG1";

// CRC-32 as zlib computes it; Crc32Update carries one on over more bytes (as zlib's
// crc32(crc, ...), starting from 0).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

enum class ExtractError : std::uint8_t { kNone, kMissing, kDamaged };

struct Extracted {
  ExtractError error = ExtractError::kNone;
  std::span<const std::uint8_t> image;  // inside the file bytes passed in
  std::size_t programSize = 0;          // bytes before the image
  // For kDamaged with a sound checksum: what the header breaks (ImageFault's words).
  std::string fault;
};

// What a trailer (the file's last kTrailerSize bytes) says about the image before it in
// a file of fileSize bytes: where the image starts and the CRC it must have. kMissing
// when it is no trailer; kDamaged when its length is not an image's or is more than the
// file holds.
struct TrailerFinding {
  ExtractError error = ExtractError::kNone;
  std::uint64_t imageOffset = 0;
  std::uint32_t crc = 0;
};
TrailerFinding ReadTrailer(std::span<const std::uint8_t> trailer, std::uint64_t fileSize);

// The two readers below are the only ways in for an image that a file carries: the
// terminal viewer, the web viewer and lectern-bind all load through them. A checksum
// only proves that the bytes arrived as they were written, so both also hold the header
// to the limits the store relies on (ImageFault): an image that passes its CRC but breaks
// them is kDamaged, as a damaged one is.

// Reads the image attached to the open file fd (the running executable) into image,
// found from the file's tail: the trailer, then the image's own bytes, nothing more.
[[nodiscard]] ExtractError ReadAttachedImage(int fd, std::vector<std::uint8_t>& image);
// What the space that an image is read into is.
enum class Space : std::uint8_t {
  // Zero bytes anywhere in memory.
  kZeroed,
  // Zero pages of a private anonymous mapping of the caller's own, from a page boundary
  // on. Where the file holds the image from a page boundary on too, its whole pages are
  // mapped there from the file, privately (what is written stays in memory), and are
  // left out of memory once checked, until each is first read; the rest is copied.
  kOwnMapping,
};

// The same into space of at least kImageSize bytes: pages of the image that hold only
// zeros are not written, so memory that the system hands out zeroed stays untouched
// there. On an error the space holds part of the bytes (zeros again, for kOwnMapping
// pages that came from the file).
[[nodiscard]] ExtractError ReadAttachedImage(int fd, std::span<std::uint8_t> space, Space kind = Space::kZeroed);

// Finds the image attached to file (an executable or a bare image with trailer). A file
// with no trailer is kMissing; a trailer whose length or CRC does not match, an image of
// the wrong size, or a header out of its limits (fault says which) is kDamaged.
Extracted ExtractImage(std::span<const std::uint8_t> file);

// Where an attached image starts in the file: at a multiple of this, a page, so that a
// reader can map the image's pages straight from the file.
constexpr std::size_t kImageAlignment = 4096;

// The program bytes (any image already attached removed), zeros up to a multiple of
// kImageAlignment, then image and trailer.
std::vector<std::uint8_t> AttachImage(std::span<const std::uint8_t> program, std::span<const std::uint8_t> image);

// The message for an extraction error: "no manuscript attached" / "manuscript image damaged".
const char* ExtractErrorMessage(ExtractError error);

}  // namespace lectern::image
