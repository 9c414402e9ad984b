// The web page's files in memory: the page's own HELP.DOC out of the reader's reach, the
// reader's files written and read back whole, paths and errors as the system gives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/web/page_files.h"

namespace lectern {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string ReadAll(PageFiles& files, int fd) {
  std::string out;
  std::uint8_t buffer[3];  // small, so that reads end in the middle of the text
  for (long n; (n = files.Read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, buffer + n);
  return out;
}

long WriteText(PageFiles& files, int fd, std::string_view text) {
  return files.Write(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

class PageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(files.PutPageFile("/lectern/HELP.DOC", Bytes("help text\r\n"))); }
  PageFiles files;
};

TEST_F(PageFilesTest, ThePagesOwnFileIsReadAndNeverChanged) {
  const int fd = files.Open("/lectern/HELP.DOC", O_RDONLY | O_NONBLOCK, 0);
  ASSERT_GE(fd, 3);
  PageFiles::Info info;
  ASSERT_EQ(files.StatOpen(fd, info), 0);
  EXPECT_FALSE(info.directory);
  EXPECT_EQ(info.size, 11u);
  EXPECT_EQ(ReadAll(files, fd), "help text\r\n");
  EXPECT_EQ(files.Close(fd), 0);
  EXPECT_EQ(files.Close(fd), -EBADF);

  EXPECT_EQ(files.Open("/lectern/HELP.DOC", O_WRONLY | O_TRUNC, 0), -EACCES);
  EXPECT_EQ(files.Open("/lectern/HELP.DOC", O_RDWR, 0), -EACCES);
  EXPECT_EQ(files.Open("../../lectern/HELP.DOC", O_WRONLY, 0), -EACCES);
  EXPECT_EQ(files.Access("/lectern/HELP.DOC", W_OK), -EACCES);
  EXPECT_EQ(files.Access("/lectern/HELP.DOC", R_OK), 0);
  EXPECT_EQ(files.Unlink("/lectern/HELP.DOC"), -EACCES);
  EXPECT_EQ(files.ChangeMode("/lectern/HELP.DOC", 0666), -EPERM);
  // Nothing may be created beside it, nor renamed over it.
  EXPECT_EQ(files.Open("/lectern/new", O_WRONLY | O_CREAT, 0644), -EACCES);
  const int mine = files.Open("mine", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(mine, 3);
  EXPECT_EQ(files.Close(mine), 0);
  EXPECT_EQ(files.Rename("mine", "/lectern/HELP.DOC"), -EACCES);
  EXPECT_EQ(files.Rename("/lectern/HELP.DOC", "stolen"), -EACCES);
  ASSERT_EQ(files.Stat("/lectern/HELP.DOC", info), 0);
  EXPECT_EQ(info.size, 11u);
  // A name that PutPageFile is given twice, or in no directory, is refused.
  EXPECT_FALSE(files.PutPageFile("/lectern/HELP.DOC", Bytes("other")));
  EXPECT_FALSE(files.PutPageFile("/nowhere/HELP.DOC", Bytes("other")));
}

TEST_F(PageFilesTest, TheReadersFileIsWrittenAndReadBackWhole) {
  EXPECT_EQ(files.CurrentDirectory(), "/home/web_user");
  int fd = files.Open("notes.txt", O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0666);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(WriteText(files, fd, "first line\r\n"), 12);
  EXPECT_EQ(WriteText(files, fd, "second\r\n"), 8);
  std::uint8_t byte = 0;
  EXPECT_EQ(files.Read(fd, &byte, 1), -EBADF);  // opened for writing only
  EXPECT_EQ(files.Close(fd), 0);
  // Under its path from the root, as a name relative to it, and with . and .. in it.
  for (const char* name : {"/home/web_user/notes.txt", "notes.txt", "./../web_user/./notes.txt"}) {
    SCOPED_TRACE(name);
    fd = files.Open(name, O_RDONLY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(ReadAll(files, fd), "first line\r\nsecond\r\n");
    EXPECT_EQ(files.Close(fd), 0);
  }
  EXPECT_EQ(files.Open("notes.txt", O_WRONLY | O_CREAT | O_EXCL, 0666), -EEXIST);

  // An append goes after the end whatever the position; a write past the end leaves
  // zeros between; a truncation cuts.
  fd = files.Open("notes.txt", O_RDWR | O_APPEND, 0);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(files.Seek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(WriteText(files, fd, "end"), 3);
  EXPECT_EQ(files.Seek(fd, 0, SEEK_CUR), 23);
  EXPECT_EQ(files.Truncate(fd, 6), 0);
  EXPECT_EQ(files.WriteAt(fd, Bytes("!").data(), 1, 8), 1);
  std::uint8_t back[16] = {};
  EXPECT_EQ(files.ReadAt(fd, back, sizeof back, 0), 9);
  EXPECT_EQ(std::string(back, back + 9), std::string("first \0\0!", 9));
  EXPECT_EQ(files.Seek(fd, -1, SEEK_SET), -EINVAL);
  EXPECT_EQ(files.Close(fd), 0);

  // O_TRUNC empties it.
  fd = files.Open("notes.txt", O_WRONLY | O_TRUNC, 0);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(files.Close(fd), 0);
  PageFiles::Info info;
  ASSERT_EQ(files.Stat("notes.txt", info), 0);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.mode, 0666u);
}

TEST_F(PageFilesTest, PathsAndTheirErrorsAreTheSystems) {
  const int fd = files.Open("plain", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 3);
  ASSERT_EQ(files.Close(fd), 0);
  struct Case {
    const char* path;
    int flags;
    int error;
  };
  const std::string tooLong(256, 'n');
  const Case cases[] = {
      {"", O_RDONLY, -ENOENT},
      {"missing", O_RDONLY, -ENOENT},
      {"/nowhere/file", O_WRONLY | O_CREAT, -ENOENT},
      {"plain/", O_RDONLY, -ENOTDIR},
      {"plain/inside", O_RDONLY, -ENOTDIR},
      {"plain", O_RDONLY | O_DIRECTORY, -ENOTDIR},
      {"newdir/", O_WRONLY | O_CREAT, -EISDIR},
      {".", O_WRONLY, -EISDIR},
      {"/home", O_RDWR | O_CREAT, -EISDIR},
      {"/new", O_WRONLY | O_CREAT, -EACCES},
      {"../new", O_WRONLY | O_CREAT, -EACCES},
      {"/lectern/HELP.DOC", O_WRONLY | O_CREAT | O_EXCL, -EEXIST},
      {tooLong.c_str(), O_WRONLY | O_CREAT, -ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.Open(c.path, c.flags, 0644), c.error);
  }
  PageFiles::Info info;
  for (const char* dir : {"/", ".", "..", "/lectern/", "/home/web_user/..", "/.."}) {
    SCOPED_TRACE(dir);
    ASSERT_EQ(files.Stat(dir, info), 0);
    EXPECT_TRUE(info.directory);
  }
  EXPECT_EQ(files.Unlink("."), -EISDIR);
  EXPECT_EQ(files.RemoveDirectory("/lectern"), -EACCES);
  EXPECT_EQ(files.RemoveDirectory("plain"), -ENOTDIR);
  EXPECT_EQ(files.ReadLink("plain"), -EINVAL);  // no links
  EXPECT_EQ(files.ReadLink("missing"), -ENOENT);
  EXPECT_EQ(files.Access("/lectern", W_OK), -EACCES);
  EXPECT_EQ(files.Access(".", W_OK), 0);
  EXPECT_EQ(files.Access("plain", X_OK), -EACCES);
}

TEST_F(PageFilesTest, ADirectoryListsItsEntriesOnce) {
  for (const char* name : {"b.txt", "A.TXT"}) {
    const int fd = files.Open(name, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(files.Close(fd), 0);
  }
  const int dir = files.Open(".", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(dir, 3);
  std::vector<std::string> names;
  PageFiles::Entry entry;
  while (files.EntryAt(dir, entry) == 1) {
    names.push_back(entry.name + (entry.directory ? "/" : ""));
    ASSERT_EQ(files.Seek(dir, 1, SEEK_CUR), static_cast<std::int64_t>(names.size()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "A.TXT", "b.txt"}));
  EXPECT_EQ(files.EntryAt(dir, entry), 0);
  ASSERT_EQ(files.Seek(dir, 0, SEEK_SET), 0);  // rewound, it lists them again
  ASSERT_EQ(files.EntryAt(dir, entry), 1);
  EXPECT_EQ(entry.name, ".");
  std::uint8_t byte = 0;
  EXPECT_EQ(files.Read(dir, &byte, 1), -EISDIR);
  EXPECT_EQ(files.Close(dir), 0);
  const int plain = files.Open("b.txt", O_RDONLY, 0);
  EXPECT_EQ(files.EntryAt(plain, entry), -ENOTDIR);

  // A name looked up in an open directory, as the case-insensitive lookup does.
  const int lectern = files.Open("/lectern", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(lectern, 3);
  PageFiles::Info info;
  ASSERT_EQ(files.StatAt(lectern, "HELP.DOC", info), 0);
  EXPECT_EQ(info.size, 11u);
  EXPECT_EQ(files.StatAt(lectern, "b.txt", info), -ENOENT);
  ASSERT_EQ(files.StatAt(lectern, "../home/web_user/b.txt", info), 0);
  ASSERT_EQ(files.StatAt(lectern, "/home/web_user/A.TXT", info), 0);
  EXPECT_EQ(files.StatAt(plain, "x", info), -ENOTDIR);
  EXPECT_EQ(files.StatAt(99, "x", info), -EBADF);
  EXPECT_EQ(files.Close(lectern), 0);
  EXPECT_EQ(files.Close(plain), 0);
}

// The download reads the sent file back, then removes it; a file removed while open, or
// renamed over, is read to its end by whoever has it open.
TEST_F(PageFilesTest, ARemovedFileLastsWhileOpen) {
  int fd = files.Open("sent.txt", O_WRONLY | O_CREAT, 0666);
  ASSERT_EQ(WriteText(files, fd, "kept"), 4);
  ASSERT_EQ(files.Close(fd), 0);
  const int reader = files.Open("sent.txt", O_RDONLY, 0);
  ASSERT_GE(reader, 3);
  EXPECT_EQ(files.Unlink("sent.txt"), 0);
  PageFiles::Info info;
  EXPECT_EQ(files.Stat("sent.txt", info), -ENOENT);
  EXPECT_EQ(ReadAll(files, reader), "kept");
  EXPECT_EQ(files.Close(reader), 0);

  fd = files.Open("new.tmp", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_EQ(WriteText(files, fd, "new"), 3);
  ASSERT_EQ(files.Close(fd), 0);
  fd = files.Open("old.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(WriteText(files, fd, "old"), 3);
  ASSERT_EQ(files.Close(fd), 0);
  const int oldReader = files.Open("old.txt", O_RDONLY, 0);
  EXPECT_EQ(files.Rename("new.tmp", "old.txt"), 0);
  EXPECT_EQ(files.Stat("new.tmp", info), -ENOENT);
  EXPECT_EQ(ReadAll(files, oldReader), "old");
  EXPECT_EQ(files.Close(oldReader), 0);
  fd = files.Open("old.txt", O_RDONLY, 0);
  EXPECT_EQ(ReadAll(files, fd), "new");
  // The descriptor closed first is the one given out next.
  EXPECT_EQ(files.Close(fd), 0);
  EXPECT_EQ(files.Open("old.txt", O_RDONLY, 0), fd);
}

}  // namespace
}  // namespace lectern
