// The image attached to an executable: trailer, CRC and replacement of an old image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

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
  for (std::uint8_t seed : {0, 1, 0x7F, 0xFF}) {
    std::vector<std::uint8_t> image = SomeBytes(seed);
    for (std::size_t length : {std::size_t{1}, std::size_t{255}, std::size_t{4099}, image.size()}) {
      const uLong expected = crc32(crc32(0L, Z_NULL, 0), image.data(), static_cast<uInt>(length));
      EXPECT_EQ(Crc32(std::span<const std::uint8_t>(image.data(), length)), static_cast<std::uint32_t>(expected))
          << "seed " << int(seed) << " length " << length;
    }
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

TEST(AttachImage, ExtractFindsTheImageAndTheProgram) {
  std::vector<std::uint8_t> program = Bytes("\177ELF pretend program");
  std::vector<std::uint8_t> image = SomeImage(1);
  std::vector<std::uint8_t> file = AttachImage(program, image);
  ASSERT_EQ(file.size(), program.size() + kImageSize + kTrailerSize);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(file.data()) + file.size() - 16, 8), "LCTNIMG1");
  const std::uint8_t* length = file.data() + file.size() - 8;
  EXPECT_EQ(length[0] | length[1] << 8 | length[2] << 16 | length[3] << 24, static_cast<int>(kImageSize));

  Extracted found = ExtractImage(file);
  ASSERT_EQ(found.error, ExtractError::kNone);
  EXPECT_EQ(found.programSize, program.size());
  EXPECT_TRUE(std::equal(found.image.begin(), found.image.end(), image.begin(), image.end()));
}

TEST(AttachImage, ReplacesAnImageAlreadyAttached) {
  std::vector<std::uint8_t> program = Bytes("program bytes");
  std::vector<std::uint8_t> once = AttachImage(program, SomeImage(1));
  std::vector<std::uint8_t> damaged = once;
  damaged[program.size() + 5] ^= 0xFF;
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
  ASSERT_EQ(attached.size(), odd.size() + kImageSize + kTrailerSize);
  EXPECT_TRUE(std::equal(odd.begin(), odd.end(), attached.begin()));
  EXPECT_EQ(ExtractImage(attached).programSize, odd.size());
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
  std::vector<std::uint8_t> cutStart(good.begin() + static_cast<std::ptrdiff_t>(program.size()) + 100, good.end());
  cases.push_back({"image cut at its start", cutStart, ExtractError::kDamaged});
  std::vector<std::uint8_t> flipped = good;
  flipped[program.size() + 1000] ^= 1;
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
