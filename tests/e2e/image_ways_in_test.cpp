// Every way a manuscript image enters a program, taken by one forged image: the guide's
// own image with its line count set to 65535 and a trailer and checksum made to fit. The
// checksum holds, so only the header check can tell; each way in must refuse it, and
// nothing may be written from it.
#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/run_program.h"
#include "store/image.h"
#include "store/image_file.h"
#include "support/test_support.h"

namespace lectern::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kBind = std::string(LECTERN_BIN_DIR) + "/lectern-bind";

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  chmod(path.c_str(), mode);
}

class ForgedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    const std::string guide = dir_ + "/guide.img";
    const Ran bound = RunProgram({kBind, "-o", guide, std::string(LECTERN_SOURCE_DIR) + "/image/guide.md"}, dir_);
    ASSERT_TRUE(bound.status && WIFEXITED(*bound.status) && WEXITSTATUS(*bound.status) == 0) << bound.err;
    forged_ = ReadBytes(guide);
    ASSERT_EQ(forged_.size(), image::kImageSize);
    forged_[image::kLineCount] = forged_[image::kLineCount + 1] = 0xFF;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  TempDirectory temp_;
  const std::string dir_ = temp_.Path();
  Bytes forged_;
};

TEST_F(ForgedImage, IsRefusedOnEveryWayIn) {
  // The terminal viewer carrying it, the book of a web page, and the bare image.
  WriteBytes(Path("reader"), image::AttachImage(ReadBytes(std::string(LECTERN_BIN_DIR) + "/lectern-bare"), forged_),
             0755);
  const Bytes book = image::AttachImage({}, forged_);
  WriteBytes(Path("forged.img"), forged_);
  // Each copy checks out as carried: the trailer's length and CRC fit the forged bytes.
  ASSERT_EQ(image::ReadTrailer(std::span(book).last(image::kTrailerSize), book.size()).crc, image::Crc32(forged_));

  const std::string fault = "not a manuscript image (line count 65535, the most is 16,800)";
  struct Case {
    const char* way;
    std::vector<std::string> argv;  // a program run; empty for the page's book
    std::string message;            // the first line of standard error
    std::vector<std::string> notWritten;
  };
  const std::vector<Case> cases = {
      {"the terminal viewer, from its own executable", {Path("reader")}, "lectern: manuscript image damaged", {}},
      // The page's book is read by the web entry with the same reader; the browser test
      // opens such a page in Chromium.
      {"the web viewer, from its page's book", {}, "manuscript image damaged", {}},
      {"lectern-bind --html, a reader as SOURCE",
       {kBind, "--html", Path("out.html"), Path("reader")},
       "lectern-bind: " + Path("reader") + ": " + fault,
       {"out.html"}},
      {"lectern-bind --exe, a reader as SOURCE",
       {kBind, "--exe", Path("out"), Path("reader")},
       "lectern-bind: " + Path("reader") + ": " + fault,
       {"out"}},
      {"lectern-bind -o, a reader as SOURCE",
       {kBind, "-o", Path("out.img"), Path("reader")},
       "lectern-bind: " + Path("reader") + ": " + fault,
       {"out.img"}},
      {"lectern-bind --dump, a reader",
       {kBind, "--dump", Path("reader")},
       "lectern-bind: " + Path("reader") + ": " + fault,
       {}},
      {"lectern-bind --html, a bare image as SOURCE",
       {kBind, "--html", Path("out.html"), Path("forged.img")},
       "lectern-bind: " + Path("forged.img") + ": " + fault,
       {"out.html"}},
      {"lectern-bind --exe, a bare image as SOURCE",
       {kBind, "--exe", Path("out"), Path("forged.img")},
       "lectern-bind: " + Path("forged.img") + ": " + fault,
       {"out"}},
      {"lectern-bind --dump, a bare image",
       {kBind, "--dump", Path("forged.img")},
       "lectern-bind: " + Path("forged.img") + ": " + fault,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    if (c.argv.empty()) {
      const image::Extracted found = image::ExtractImage(book);
      EXPECT_EQ(found.error, image::ExtractError::kDamaged);
      EXPECT_TRUE(found.image.empty());
      EXPECT_EQ(image::ExtractErrorMessage(found.error), c.message);
      continue;
    }
    const Ran ran = RunProgram(c.argv, dir_);
    ASSERT_TRUE(ran.status) << "still running";
    ASSERT_TRUE(WIFEXITED(*ran.status));
    EXPECT_EQ(WEXITSTATUS(*ran.status), 1);
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.message) << ran.err;
    EXPECT_EQ(ran.out, "");
    for (const std::string& name : c.notWritten) EXPECT_FALSE(fs::exists(Path(name))) << name;
  }
  // Nothing but the inputs: no temporary file of an output left behind.
  EXPECT_EQ(DirectoryEntries(dir_), (std::vector<std::string>{"empty-input", "forged.img", "guide.img", "reader"}));
}

// The loader that an executable names (PT_INTERP), or empty.
std::string InterpreterOf(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  if (bytes.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * sizeof segment;
    if (at + sizeof segment > bytes.size()) return {};
    std::memcpy(&segment, bytes.data() + at, sizeof segment);
    if (segment.p_type == PT_INTERP && segment.p_offset + segment.p_filesz <= bytes.size())
      return std::string(reinterpret_cast<const char*>(bytes.data() + segment.p_offset));
  }
  return {};
}

// The reader finds the manuscript bound to it however it was started: it gets as far as
// asking for a terminal, which comes after the image is read and checked.
TEST(ReaderStarted, FindsItsManuscriptByEveryName) {
  TempDirectory temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string dir = temp.Path(), reader = dir + "/reader";
  WriteBytes(reader, ReadBytes(std::string(LECTERN_BIN_DIR) + "/lectern"), 0755);
  WriteBytes(dir + "/bare", ReadBytes(std::string(LECTERN_BIN_DIR) + "/lectern-bare"), 0755);
  fs::create_directory(dir + "/links");
  fs::create_symlink(reader, dir + "/links/guide");
  const std::string loader = InterpreterOf(reader);
  const std::string found = "lectern: standard input and output must be a terminal";
  struct Case {
    const char* how;
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {"by its full name", {reader}, found},
      {"by a name relative to the current directory", {fs::relative(reader).string()}, found},
      {"through a symbolic link", {dir + "/links/guide"}, found},
      // The system's link to the running executable names the loader here.
      {"by the loader, named with the reader as its argument", {loader, reader}, found},
      {"the viewer with no manuscript bound to it", {dir + "/bare"}, "lectern: no manuscript attached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.argv.front().empty()) continue;  // a static executable names no loader
    const Ran ran = RunProgram(c.argv, dir);
    ASSERT_TRUE(ran.status) << "still running";
    ASSERT_TRUE(WIFEXITED(*ran.status));
    EXPECT_EQ(WEXITSTATUS(*ran.status), 1);
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.message) << ran.err;
  }
}

}  // namespace
}  // namespace lectern::testing
