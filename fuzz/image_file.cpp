// The image extractor over arbitrary executables and trailers. The input is a program
// and a trailer; between them goes an image (the input's own bytes or the bound guide),
// and the trailer's length and checksum are taken from the input or made to fit. The
// span extractor and the file reader must agree, a found image must lie inside the file
// with its checksum, and binding a new image over any file must give that image back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_image.h"
#include "store/image_file.h"

namespace {

using namespace lectern;

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

image::ExtractError ReadThroughFile(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& image) {
  static const int fd = memfd_create("fuzz-exe", 0);
  // Written over the last file and then cut to length, so that the pages stay in place.
  if (fd < 0) std::abort();
  if (!file.empty() && pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) std::abort();
  if (ftruncate(fd, static_cast<off_t>(file.size())) != 0) std::abort();
  return image::ReadAttachedImage(fd, image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t how = data[0];
  ++data, --size;
  // Kept from run to run, as is the bound guide's checksum: a new vector of an image's
  // size costs the sanitizer a fresh mapping and its page faults every time.
  static std::vector<std::uint8_t> file, read;
  static const std::uint32_t soundCrc = image::Crc32(fuzz::SoundImage());
  file.clear();
  if (how & 1) {
    file.assign(data, data + size);  // the input as it stands, trailer and all
  } else {
    const std::size_t programSize = std::min<std::size_t>(size, how >> 2);
    file.assign(data, data + programSize);
    const std::vector<std::uint8_t>& image = fuzz::SoundImage();
    file.insert(file.end(), image.begin(), image.end());
    file.insert(file.end(), image::kTrailerMagic, image::kTrailerMagic + 8);
    const std::uint8_t* rest = data + programSize;
    const std::size_t left = size - programSize;
    std::uint32_t length = image.size(), crc = soundCrc;
    if ((how & 2) && left >= 8) std::memcpy(&length, rest, 4), std::memcpy(&crc, rest + 4, 4);
    PutLe32(file, length);
    PutLe32(file, crc);
  }

  const image::Extracted found = image::ExtractImage(file);
  const image::ExtractError fromFile = ReadThroughFile(file, read);
  if (fromFile != found.error) std::abort();
  if (found.error == image::ExtractError::kNone) {
    if (found.image.size() != image::kImageSize ||
        found.programSize + image::kImageSize + image::kTrailerSize != file.size())
      std::abort();
    if (found.image.data() != file.data() + found.programSize) std::abort();
    if (read.size() != found.image.size() || std::memcmp(read.data(), found.image.data(), read.size()) != 0)
      std::abort();
  }

  // Whatever the file held, a bind over it carries exactly the new image.
  const std::vector<std::uint8_t>& fresh = fuzz::SoundImage();
  const std::vector<std::uint8_t> bound = image::AttachImage(file, fresh);
  const image::Extracted back = image::ExtractImage(bound);
  if (back.error != image::ExtractError::kNone || std::memcmp(back.image.data(), fresh.data(), fresh.size()) != 0)
    std::abort();
  const std::size_t kept = found.error == image::ExtractError::kNone ? found.programSize : file.size();
  // The program before an image whose trailer gives an image's length (damaged or not)
  // is kept, then zeros up to the page where the new image starts.
  std::size_t program = file.size();
  if (file.size() >= image::kTrailerSize) {
    const image::TrailerFinding old =
        image::ReadTrailer(std::span<const std::uint8_t>(file).last(image::kTrailerSize), file.size());
    if (old.error == image::ExtractError::kNone) program = old.imageOffset;
  }
  const std::size_t padded = (program + image::kImageAlignment - 1) / image::kImageAlignment * image::kImageAlignment;
  if (program > kept || back.programSize != padded) std::abort();
  if (program > 0 && std::memcmp(bound.data(), file.data(), program) != 0) std::abort();
  for (std::size_t i = program; i < padded; ++i)
    if (bound[i] != 0) std::abort();
  return 0;
}
