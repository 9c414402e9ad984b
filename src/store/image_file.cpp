// The image at the end of an executable, found through its trailer.
#include "store/image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "store/image.h"
#include "store/image_check.h"
#include "text/error.h"

namespace lectern::image {
namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // The reflected polynomial 0xEDB88320 of zlib, PNG and Ethernet, a byte at a time
  // through a table built once: fast enough for a 163 KB image and free of zlib, which
  // the web build does not have.
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

TrailerFinding ReadTrailer(std::span<const std::uint8_t> trailer, std::uint64_t fileSize) {
  TrailerFinding found;
  if (trailer.size() != kTrailerSize || fileSize < kTrailerSize ||
      std::memcmp(trailer.data(), kTrailerMagic, 8) != 0) {
    found.error = ExtractError::kMissing;
    return found;
  }
  const std::uint64_t length = ReadLe32(trailer.data() + 8);
  const std::uint64_t before = fileSize - kTrailerSize;
  if (length != kImageSize || length > before) {
    found.error = ExtractError::kDamaged;
    return found;
  }
  found.imageOffset = before - length;
  found.crc = ReadLe32(trailer.data() + 12);
  return found;
}

Extracted ExtractImage(std::span<const std::uint8_t> file) {
  Extracted result;
  if (file.size() < kTrailerSize) {
    result.error = ExtractError::kMissing;
    return result;
  }
  const TrailerFinding found = ReadTrailer(file.last(kTrailerSize), file.size());
  if (found.error != ExtractError::kNone) {
    result.error = found.error;
    return result;
  }
  std::span<const std::uint8_t> image = file.subspan(found.imageOffset, kImageSize);
  if (Crc32(image) != found.crc) {
    result.error = ExtractError::kDamaged;
    return result;
  }
  if (Error fault = ImageFault(image)) {
    result.error = ExtractError::kDamaged;
    result.fault = std::move(*fault);
    return result;
  }
  result.image = image;
  result.programSize = found.imageOffset;
  return result;
}

namespace {

// All n bytes at offset, or false.
bool ReadAt(int fd, std::uint8_t* into, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

ExtractError ReadAttachedImage(int fd, std::vector<std::uint8_t>& image) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kTrailerSize)) return ExtractError::kMissing;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint8_t trailer[kTrailerSize];
  if (!ReadAt(fd, trailer, kTrailerSize, size - kTrailerSize)) return ExtractError::kMissing;
  const TrailerFinding found = ReadTrailer(trailer, size);
  if (found.error != ExtractError::kNone) return found.error;
  image.resize(kImageSize);
  if (!ReadAt(fd, image.data(), kImageSize, found.imageOffset) || Crc32(image) != found.crc || ImageFault(image)) {
    image.clear();
    return ExtractError::kDamaged;
  }
  return ExtractError::kNone;
}

std::vector<std::uint8_t> AttachImage(std::span<const std::uint8_t> program, std::span<const std::uint8_t> image) {
  // Strip an image that is already attached, damaged or not, as long as its trailer
  // gives the one length an image has; otherwise the old trailer would stay in the middle
  // of the file. A trailer with any other length is not ours to trust: cutting by it
  // could take bytes of the program.
  std::size_t keep = program.size();
  if (program.size() >= kTrailerSize) {
    const TrailerFinding found = ReadTrailer(program.last(kTrailerSize), program.size());
    if (found.error == ExtractError::kNone) keep = found.imageOffset;
  }
  std::vector<std::uint8_t> out;
  out.reserve(keep + image.size() + kTrailerSize);
  out.insert(out.end(), program.begin(), program.begin() + static_cast<std::ptrdiff_t>(keep));
  out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), kTrailerMagic, kTrailerMagic + 8);
  AppendLe32(out, static_cast<std::uint32_t>(image.size()));
  AppendLe32(out, Crc32(image));
  return out;
}

const char* ExtractErrorMessage(ExtractError error) {
  switch (error) {
    case ExtractError::kNone: return "";
    case ExtractError::kMissing: return "no manuscript attached";
    case ExtractError::kDamaged: return "manuscript image damaged";
  }
  return "";
}

}  // namespace lectern::image
