// The image attached to an executable: trailer, CRC and replacement of an old image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string_view>
#include <vector>

#include "store/image.h"
#include "store/image_file.h"
#include "store/image_writer.h"
#include "support/test_support.h"

namespace lectern::image {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Bytes of an image's size that no header check would pass.
std::vector<std::uint8_t> SomeBytes(std::uint8_t seed) {
  std::vector<std::uint8_t> image(kImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return image;
}

// A sound image, different for each seed.
std::vector<std::uint8_t> SomeImage(std::uint8_t seed) {
  ImageSpec spec;
  spec.shortTitle = "Book " + std::to_string(seed);
  for (int k = 0; k <= seed % 7; ++k)
    spec.lines.push_back("line " + std::to_string(k) + " of book " + std::to_string(seed));
  BuildResult built = BuildImage(spec);
  EXPECT_FALSE(built.error) << built.error->message;
  return built.image;
}

// Where AttachImage puts the image after a program of size bytes: the next multiple of
// kImageAlignment.
std::size_t ImageStart(std::size_t programSize) {
  return (programSize + kImageAlignment - 1) / kImageAlignment * kImageAlignment;
}

void PutLe16(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<std::uint8_t>(value);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(Crc32, MatchesZlib) {
  EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);  // the check value of zlib's CRC-32
  EXPECT_EQ(Crc32({}), 0u);
  EXPECT_EQ(Crc32(Bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Crc32, AgreesWithZlibOnWholeImagesAndOddLengths) {
  // The checksum is written by lectern-bind and checked by both viewers; it must stay
  // zlib's value whatever the length and the bytes.
  // Lengths about the 64 and 16 bytes that the folding takes at a time (it does the
  // lengths from 64 on, the tables the rest), from starts on and off a 16-byte boundary.
  for (std::uint8_t seed : {0, 1, 0x7F, 0xFF}) {
    std::vector<std::uint8_t> image = SomeBytes(seed);
    for (std::size_t start : {0, 1, 8, 15}) {
      for (std::size_t length : {1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 255, 1000, 4099}) {
        const std::uint8_t* at = image.data() + start;
        const uLong expected = crc32(crc32(0L, Z_NULL, 0), at, static_cast<uInt>(length));
        EXPECT_EQ(Crc32(std::span<const std::uint8_t>(at, length)), static_cast<std::uint32_t>(expected))
            << "seed " << int(seed) << " start " << start << " length " << length;
      }
    }
    const uLong whole = crc32(crc32(0L, Z_NULL, 0), image.data(), static_cast<uInt>(image.size()));
    EXPECT_EQ(Crc32(image), static_cast<std::uint32_t>(whole)) << "seed " << int(seed);
  }
}

TEST(Crc32, CarriedOnOverPiecesIsTheWholeOnesValue) {
  const std::vector<std::uint8_t> image = SomeImage(9);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}, image.size() - 3}) {
    const std::uint32_t first = Crc32Update(0, std::span<const std::uint8_t>(image.data(), cut));
    EXPECT_EQ(Crc32Update(first, std::span<const std::uint8_t>(image.data() + cut, image.size() - cut)), Crc32(image))
        << "cut at " << cut;
  }
}

TEST(ReadAttachedImage, IntoZeroedSpaceWhereverTheImageStartsInTheFile) {
  // Stretches of zeros (a short book leaves most of its blocks so) are left unwritten,
  // and the image may start anywhere in the file: the bytes must come out the same.
  std::vector<std::uint8_t> image = SomeImage(5);
  std::fill(image.begin() + 5000, image.begin() + 30000, 0);
  std::fill(image.end() - 9000, image.end(), 0);
  const std::string dir = lectern::testing::TempDir();
  for (std::size_t programSize :
       {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{9999}}) {
    const std::vector<std::uint8_t> file = AttachImage(std::vector<std::uint8_t>(programSize, 0x90), image);
    const std::string path = dir + "/exe";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The space need not start on a page either.
    std::vector<std::uint8_t> memory(kImageSize + 64, 0);
    const std::span<std::uint8_t> space(memory.data() + 16, kImageSize);
    EXPECT_EQ(ReadAttachedImage(fd, space), ExtractError::kNone) << programSize;
    close(fd);
    EXPECT_TRUE(std::equal(space.begin(), space.end(), image.begin())) << programSize;
  }
  std::filesystem::remove_all(dir);
}

// Pages of [data, data + length) that the process has in memory now, read from
// /proc/self/pagemap (bit 63 of each page's entry).
std::size_t PagesInMemory(const std::uint8_t* data, std::size_t length) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t in = 0;
  for (std::size_t at = 0; at < length; at += page) {
    std::uint64_t entry = 0;
    const auto index = static_cast<off_t>((reinterpret_cast<std::uintptr_t>(data) + at) / page * sizeof entry);
    if (pread(fd, &entry, sizeof entry, index) == static_cast<ssize_t>(sizeof entry) && (entry >> 63) != 0) ++in;
  }
  close(fd);
  return in;
}

// Into pages of the caller's own mapping, mapped from the file where the image starts on
// a page there: the same bytes, no byte of the trailer after them, none of the file's
// pages in memory until the viewer reads one (and then only the few about it), and what
// the viewer writes stays in memory, the file unchanged. An image that starts elsewhere
// in the file is copied; a damaged one leaves zeros where the file's pages were.
TEST(ReadAttachedImage, IntoOwnPagesMappedFromTheFile) {
  const std::vector<std::uint8_t> image = SomeImage(6);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t whole = kImageSize / page * page, length = whole + 2 * page;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    ExtractError error;
  };
  std::vector<Case> cases;
  cases.push_back({"on a page", AttachImage(Bytes("program"), image), ExtractError::kNone});
  std::vector<std::uint8_t> unaligned = Bytes("program");
  const std::vector<std::uint8_t> bare = AttachImage({}, image);
  unaligned.insert(unaligned.end(), bare.begin(), bare.end());
  cases.push_back({"not on a page", unaligned, ExtractError::kNone});
  std::vector<std::uint8_t> damaged = cases[0].file;
  damaged[ImageStart(7) + 4 * page + 1] ^= 1;
  cases.push_back({"damaged", damaged, ExtractError::kDamaged});

  const lectern::testing::TempDirectory scratch;
  const std::string path = scratch.Path() + "/exe";
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    const std::span<std::uint8_t> space(static_cast<std::uint8_t*>(mapping), length);
    EXPECT_EQ(ReadAttachedImage(fd, space, Space::kOwnMapping), c.error) << c.name;
    close(fd);
    if (c.error == ExtractError::kNone) {
      if (std::string_view(c.name) == "on a page") {
        EXPECT_EQ(PagesInMemory(space.data(), whole), 0u) << c.name;
        // A page read comes into memory with at most the three others of its stretch,
        // not with the 16 or more around it.
        EXPECT_EQ(space[page * 5 + 3], image[page * 5 + 3]);
        EXPECT_GE(PagesInMemory(space.data(), whole), 1u) << c.name;
        EXPECT_LE(PagesInMemory(space.data(), whole), 4u) << c.name;
      }
      EXPECT_TRUE(std::equal(image.begin(), image.end(), space.begin())) << c.name;
      EXPECT_TRUE(std::all_of(space.begin() + kImageSize, space.end(), [](std::uint8_t b) { return b == 0; }))
          << c.name;
      space[0] ^= 0xFF;
      space[whole / 2] ^= 0xFF;
      std::ifstream in(path, std::ios::binary);
      const std::vector<std::uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(after, c.file) << c.name << ": the file was written to";
    } else {
      EXPECT_TRUE(std::all_of(space.begin(), space.begin() + whole, [](std::uint8_t b) { return b == 0; })) << c.name;
    }
    munmap(mapping, length);
  }
}

TEST(AttachImage, ExtractFindsTheImageAndTheProgram) {
  std::vector<std::uint8_t> program = Bytes("\177ELF pretend program");
  std::vector<std::uint8_t> image = SomeImage(1);
  std::vector<std::uint8_t> file = AttachImage(program, image);
  // The image starts on a page of the file, after zeros: a reader can map its pages.
  ASSERT_EQ(file.size(), ImageStart(program.size()) + kImageSize + kTrailerSize);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin()));
  EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(program.size()),
                          file.begin() + static_cast<std::ptrdiff_t>(ImageStart(program.size())),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(file.data()) + file.size() - 16, 8), "LCTNIMG1");
  const std::uint8_t* length = file.data() + file.size() - 8;
  EXPECT_EQ(length[0] | length[1] << 8 | length[2] << 16 | length[3] << 24, static_cast<int>(kImageSize));

  Extracted found = ExtractImage(file);
  ASSERT_EQ(found.error, ExtractError::kNone);
  EXPECT_EQ(found.programSize, ImageStart(program.size()));
  EXPECT_TRUE(std::equal(found.image.begin(), found.image.end(), image.begin(), image.end()));
}

TEST(AttachImage, ReplacesAnImageAlreadyAttached) {
  std::vector<std::uint8_t> program = Bytes("program bytes");
  std::vector<std::uint8_t> once = AttachImage(program, SomeImage(1));
  std::vector<std::uint8_t> damaged = once;
  damaged[ImageStart(program.size()) + 5] ^= 0xFF;
  for (const std::vector<std::uint8_t>& base : {once, damaged}) {
    std::vector<std::uint8_t> twice = AttachImage(base, SomeImage(2));
    EXPECT_EQ(twice, AttachImage(program, SomeImage(2)));
  }
  // A trailer with a length no image has is not trusted to say where the program ends:
  // the whole file stays in front of the new image.
  std::vector<std::uint8_t> odd = Bytes("a longer program that happens to end like a trailer ");
  odd.insert(odd.end(), kTrailerMagic, kTrailerMagic + 8);
  for (std::uint8_t b : {20, 0, 0, 0, 0, 0, 0, 0}) odd.push_back(b);
  std::vector<std::uint8_t> attached = AttachImage(odd, SomeImage(2));
  ASSERT_EQ(attached.size(), ImageStart(odd.size()) + kImageSize + kTrailerSize);
  EXPECT_TRUE(std::equal(odd.begin(), odd.end(), attached.begin()));
  EXPECT_EQ(ExtractImage(attached).programSize, ImageStart(odd.size()));
}

TEST(ExtractImage, ReportsMissingAndDamagedImages) {
  std::vector<std::uint8_t> program = Bytes("program");
  std::vector<std::uint8_t> good = AttachImage(program, SomeImage(3));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    ExtractError error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, ExtractError::kMissing});
  cases.push_back({"program only", program, ExtractError::kMissing});
  cases.push_back({"shorter than a trailer", Bytes("LCTNIMG1"), ExtractError::kMissing});
  std::vector<std::uint8_t> cutEnd(good.begin(), good.end() - 1);
  cases.push_back({"trailer cut off", cutEnd, ExtractError::kMissing});
  const auto imageStart = static_cast<std::ptrdiff_t>(ImageStart(program.size()));
  std::vector<std::uint8_t> cutStart(good.begin() + imageStart + 100, good.end());
  cases.push_back({"image cut at its start", cutStart, ExtractError::kDamaged});
  std::vector<std::uint8_t> flipped = good;
  flipped[static_cast<std::size_t>(imageStart) + 1000] ^= 1;
  cases.push_back({"one byte changed", flipped, ExtractError::kDamaged});
  std::vector<std::uint8_t> badCrc = good;
  badCrc.back() ^= 0x80;
  cases.push_back({"CRC changed", badCrc, ExtractError::kDamaged});
  std::vector<std::uint8_t> small = AttachImage(program, Bytes("too small an image"));
  cases.push_back({"image of the wrong size", small, ExtractError::kDamaged});
  std::vector<std::uint8_t> huge = good;
  huge[huge.size() - 5] = 0x7F;  // length far beyond the file
  cases.push_back({"length beyond the file", huge, ExtractError::kDamaged});
  // A checksum only says the bytes arrived as written: bytes that were written wrong,
  // with a trailer to match, are no image either.
  cases.push_back({"image of no header", AttachImage(program, SomeBytes(3)), ExtractError::kDamaged});
  std::vector<std::uint8_t> forged = SomeImage(3);
  PutLe16(forged, kLineCount, 65535);
  cases.push_back({"line count forged, checksum made to fit", AttachImage(program, forged), ExtractError::kDamaged});
  forged = SomeImage(3);
  PutLe16(forged, kSplitLine, 0);
  cases.push_back({"block A's end forged, checksum made to fit", AttachImage(program, forged), ExtractError::kDamaged});

  cases.push_back({"sound", good, ExtractError::kNone});

  // The viewer reads its executable from the tail (ReadAttachedImage); lectern-bind reads
  // whole files (ExtractImage). Both must say the same of every file.
  const lectern::testing::TempDirectory scratch;
  const std::string& dir = scratch.Path();
  for (const Case& c : cases) {
    Extracted found = ExtractImage(c.file);
    EXPECT_EQ(found.error, c.error) << c.name;
    EXPECT_EQ(found.image.empty(), c.error != ExtractError::kNone) << c.name;
    // The header's fault is named only where the checksum held.
    EXPECT_EQ(!found.fault.empty(), std::string_view(c.name).find("no header") != std::string_view::npos ||
                                        std::string_view(c.name).find("forged") != std::string_view::npos)
        << c.name << ": " << found.fault;

    const std::string path = dir + "/exe";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> read;
    EXPECT_EQ(ReadAttachedImage(fd, read), c.error) << c.name;
    close(fd);
    if (c.error == ExtractError::kNone)
      EXPECT_EQ(read, SomeImage(3)) << c.name;
    else
      EXPECT_TRUE(read.empty()) << c.name;
  }
  EXPECT_STREQ(ExtractErrorMessage(ExtractError::kMissing), "no manuscript attached");
  EXPECT_STREQ(ExtractErrorMessage(ExtractError::kDamaged), "manuscript image damaged");
}

}  // namespace
}  // namespace lectern::image
