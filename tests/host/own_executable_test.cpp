// The reader opening its own executable: by the name it was started by when that file
// begins as the loaded program does, else through the system's own link to it.
#include "host/posix/own_executable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;

// Compares device and inode numbers, so two names for one file count as equal. stat follows
// symbolic links, which lets a link match the file it points to. If either call fails, the answer
// is false.
bool SameFile(int fd, const std::string& path) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST(OwnExecutable, IsTheRunningProgram) {
  const int fd = OpenOwnExecutable();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SameFile(fd, "/proc/self/exe"));
  // The descriptor must carry close-on-exec, so that a program started later by exec does not
  // inherit it.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
}

TEST(OwnExecutable, ANameIsTakenOnlyForAFileThatBeginsAsTheLoadedProgram) {
  testing::TempDirectory temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string dir = temp.Path();
  std::vector<std::uint8_t> loaded(4096);
  // Neighbouring bytes differ: the values run 1, 8, 15 and so on, wrapping at 256.
  for (std::size_t i = 0; i < loaded.size(); ++i) loaded[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto write = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
    const std::string path = dir + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  std::vector<std::uint8_t> longer = loaded;
  longer.resize(70000, 0x5A);  // the rest of a program, its image
  std::vector<std::uint8_t> oneByteOff = longer;
  // Index 4095 is the last byte of the loaded part, so a comparison that stopped even one byte
  // early would accept this file.
  oneByteOff[4095] ^= 1;
  // The 4000 bytes of "shorter" all match, so only its length can rule it out.
  const std::string same = write("same", longer), exact = write("exact", loaded), other = write("other", oneByteOff),
                    shorter = write("shorter", std::vector<std::uint8_t>(loaded.begin(), loaded.begin() + 4000));
  fs::create_directory(dir + "/folder");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(same, dir + "/link");
  struct Case {
    const char* what;
    std::string path;
    bool opens;
  } cases[] = {
      {"the same program and more", same, true},
      {"exactly the loaded bytes", exact, true},
      {"through a link", dir + "/link", true},
      {"another program", other, false},
      {"shorter than what was loaded", shorter, false},
      {"no such file", dir + "/missing", false},
      {"a directory", dir + "/folder", false},
      {"a FIFO, without waiting for a writer", dir + "/fifo", false},
      {"no name", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = OpenIfSameExecutable(c.path.c_str(), loaded);
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd < 0) continue;
    EXPECT_TRUE(SameFile(fd, c.path));
    close(fd);
  }
  EXPECT_EQ(OpenIfSameExecutable(nullptr, loaded), -1);
  // Every file begins with zero matching bytes, so an empty image must be refused outright, even
  // for a file that opens above.
  EXPECT_EQ(OpenIfSameExecutable(same.c_str(), {}), -1);
}

}  // namespace
}  // namespace lectern
