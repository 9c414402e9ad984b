// Safe outputs: every kind of target a name can stand for, written by the viewer's text
// files (an overwrite, as send to file does it) and by lectern-bind's outputs, side by
// side, each on real files, devices, FIFOs and sockets in a directory of the test's own.
// Where the two programs differ, the table says so in its two columns.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/files.h"
#include "files/paths.h"
#include "pc/text_file.h"
#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const std::string kOldText = "old text\r\n";
const std::string kNewText = "new text\r\n";

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Put(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

// What one program made of one target: the viewer's I/O result, or lectern-bind's 0 (done)
// or 1 with its message.
struct Outcome {
  int code = 0;
  std::string message;
};

// The send command's overwrite: a replacing Rewrite, the text, Close.
Outcome ByTheViewer(const std::string& path) {
  TextFile file;
  file.Assign(path);
  file.Rewrite(Replace::kWhenClosed);
  if (const int result = file.IOResult(); result != dos::kOk) return {result, ""};
  file.Write("new text");
  file.WriteLn();
  file.Close();
  return {file.IOResult(), ""};
}

Outcome ByTheBinder(const std::string& path) {
  std::vector<bind::PendingOutput> outputs;
  outputs.emplace_back(path, std::vector<std::uint8_t>(kNewText.begin(), kNewText.end()), 0666);
  std::ostringstream err;
  const bool done = bind::WriteOutputs(outputs, err);
  return {done ? 0 : 1, err.str()};
}

// Runs write in a child that has become user 65534, and hands back what it made of it.
Outcome AsNobody(const std::function<Outcome()>& write) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
    const Outcome outcome = write();
    (void)::write(fds[1], outcome.message.data(), outcome.message.size());
    ::_exit(outcome.code);
  }
  ::close(fds[1]);
  Outcome outcome;
  char buffer[1024];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    outcome.message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// What stands at the name afterwards.
enum class Left {
  kSameFile,     // the file that was there, now with the new text
  kNewFile,      // a file with the new text that was not there before (replaced, or made)
  kOldFile,      // the file that was there, as it was
  kNoFile,       // nothing
  kNodeReached,  // the directory, device, FIFO or socket, whose reader got the new text
  kNode,         // the directory, device, FIFO or socket, whose reader (if any) got nothing
};

// What a second name of the file (a hard link) holds afterwards.
enum class Other { kNone, kOldText, kNewText };

struct Expected {
  int code;             // the viewer's I/O result; lectern-bind's exit: 0, or 1 refused
  const char* message;  // lectern-bind's reason after "cannot write <name>: "; {dir} is the directory
  Left left;
  uid_t owner = 0;  // of the file left, when one is
  Other other = Other::kNone;
};

// One directory of the test's own per case, with what the case made in it.
struct Place {
  std::string dir;
  std::string name;  // the name both programs are given
  std::string file;  // where a regular file ends up: the name, or a link's target
  int reader = -1;   // the FIFO's read end or the socket's listener
  ino_t inode = 0;   // the file there before, if any
  mode_t mode = 0;   // the mode the file must have afterwards
};

// What a case needs beyond a directory of its own.
enum class Needs {
  kNothing,
  kRoot,    // to make a device node
  kNobody,  // to be written by user 65534 (root becomes that user in a child)
};

struct Case {
  const char* what;
  Needs needs;
  std::function<bool(Place&)> make;  // false: the target cannot be made here
  Expected viewer, binder;
};

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int Listen(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the FIFO's or the socket's reader got, without waiting.
std::string Received(int reader, bool socket) {
  const int in = socket ? ::accept4(reader, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC) : reader;
  std::string got;
  char buffer[256];
  for (ssize_t n; in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  if (socket && in >= 0) ::close(in);
  return got;
}

bool MakeFile(Place& p, mode_t mode) {
  Put(p.name, kOldText, mode);
  p.inode = InodeOf(p.name);
  p.mode = mode;
  return p.inode != 0;
}

bool MakeNode(Place& p, mode_t type, dev_t device) {
  return ::mknod(p.name.c_str(), type | 0666, device) == 0 && ::chmod(p.name.c_str(), 0666) == 0;
}

std::vector<Case> Cases() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t fresh = 0666 & ~mask;
  const char* unwritable = "cannot create a file in {dir} to replace it with: Permission denied";
  return {
      {"a new file",
       Needs::kNothing,
       [fresh](Place& p) {
         p.mode = fresh;
         return true;
       },
       {dos::kOk, "", Left::kNewFile},
       {0, "", Left::kNewFile}},
      {"an existing file",
       Needs::kNothing,
       [](Place& p) { return MakeFile(p, 0640); },
       {dos::kOk, "", Left::kNewFile},
       {0, "", Left::kNewFile}},
      // The viewer keeps a file with two names one file; lectern-bind replaces the name
      // it was given, and the other name keeps the old text.
      {"a file with a second name",
       Needs::kNothing,
       [](Place& p) { return MakeFile(p, 0640) && ::link(p.name.c_str(), (p.dir + "/other").c_str()) == 0; },
       {dos::kOk, "", Left::kSameFile, 0, Other::kNewText},
       {0, "", Left::kNewFile, 0, Other::kOldText}},
      {"a symbolic link to a file",
       Needs::kNothing,
       [](Place& p) {
         p.file = p.dir + "/real";
         Put(p.file, kOldText, 0600);
         p.inode = InodeOf(p.file);
         p.mode = 0600;
         return ::symlink("real", p.name.c_str()) == 0;
       },
       {dos::kOk, "", Left::kNewFile},
       {0, "", Left::kNewFile}},
      {"a symbolic link to nothing",
       Needs::kNothing,
       [fresh](Place& p) {
         p.file = p.dir + "/real";
         p.mode = fresh;
         return ::symlink("real", p.name.c_str()) == 0;
       },
       {dos::kOk, "", Left::kNewFile},
       {0, "", Left::kNewFile}},
      {"a directory",
       Needs::kNothing,
       [](Place& p) { return ::mkdir(p.name.c_str(), 0755) == 0; },
       {dos::kAccessDenied, "", Left::kNode},
       {1, "it is a directory", Left::kNode}},
      {"a FIFO with a reader",
       Needs::kNothing,
       [](Place& p) {
         if (::mkfifo(p.name.c_str(), 0600) != 0) return false;
         p.reader = ::open(p.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return p.reader >= 0;
       },
       {dos::kOk, "", Left::kNodeReached},
       {0, "", Left::kNodeReached}},
      {"a character device (null)",
       Needs::kRoot,
       [](Place& p) { return MakeNode(p, S_IFCHR, makedev(1, 3)); },
       {dos::kOk, "", Left::kNode},
       {0, "", Left::kNode}},
      // No driver stands behind device 0,0: the viewer's write goes to the device and ends
      // at its open (ENXIO); lectern-bind refuses a block device before opening it.
      {"a block device",
       Needs::kRoot,
       [](Place& p) { return MakeNode(p, S_IFBLK, makedev(0, 0)); },
       {dos::kGeneralFailure, "", Left::kNode},
       {1, "it is a block device; write to a file and copy that instead", Left::kNode}},
      // A socket is no file for the viewer; lectern-bind hands it the bytes.
      {"a listening socket",
       Needs::kNothing,
       [](Place& p) {
         p.reader = Listen(p.name);
         return p.reader >= 0;
       },
       {dos::kGeneralFailure, "", Left::kNode},
       {0, "", Left::kNodeReached}},
      // Another user's file in a directory that takes no new file of theirs: the viewer
      // writes it in place, lectern-bind, which replaces whole, cannot.
      {"a shared file in a directory that takes no new file",
       Needs::kNobody,
       [](Place& p) {
         ::chmod(p.dir.c_str(), 0755);
         return MakeFile(p, 0666);
       },
       {dos::kOk, "", Left::kSameFile},
       {1, unwritable, Left::kOldFile}},
      {"a new file in a directory that takes none",
       Needs::kNobody,
       [](Place& p) { return ::chmod(p.dir.c_str(), 0755) == 0; },
       {dos::kAccessDenied, "", Left::kNoFile},
       {1, unwritable, Left::kNoFile}},
      // root's file, mode 666, in a directory open to all: the viewer keeps it root's; only
      // root could have lectern-bind's new file keep the owner.
      {"another user's file, mode 666",
       Needs::kNobody,
       [](Place& p) {
         ::chmod(p.dir.c_str(), 0777);
         return MakeFile(p, 0666);
       },
       {dos::kOk, "", Left::kSameFile, 0},
       {0, "", Left::kNewFile, kNobody}},
  };
}

using Writer = Outcome (*)(const std::string& path);

void Check(const Case& c, const Expected& expected, Writer write) {
  const testing::TempDirectory scratch;  // goes last, whatever the case did to its modes
  const std::string& dir = scratch.Path();
  ASSERT_FALSE(dir.empty());
  Place place{dir, dir + "/target", dir + "/target"};
  struct Cleanup {
    Place& place;
    ~Cleanup() {
      if (place.reader >= 0) ::close(place.reader);
    }
  } cleanup{place};
  ASSERT_TRUE(c.make(place)) << "cannot make the target: " << std::strerror(errno);
  // Whatever happens, no name but the file's own comes or goes: no temporary file stays.
  const std::string fileName = fs::path(place.file).filename().string();
  std::vector<std::string> before = testing::DirectoryEntries(dir);
  std::erase(before, fileName);
  const bool socket = fs::is_socket(place.name);
  const Outcome outcome = c.needs == Needs::kNobody ? AsNobody([&] { return write(place.name); }) : write(place.name);

  EXPECT_EQ(outcome.code, expected.code) << outcome.message;
  if (*expected.message != '\0') {
    std::string why = expected.message;
    if (const std::size_t at = why.find("{dir}"); at != std::string::npos) why.replace(at, 5, dir);
    EXPECT_NE(outcome.message.find("cannot write " + place.name + ": " + why), std::string::npos) << outcome.message;
  } else if (expected.code == 0) {
    EXPECT_EQ(outcome.message, "");
  }

  struct stat st {};
  switch (expected.left) {
    case Left::kSameFile:
    case Left::kNewFile:
    case Left::kOldFile:
      ASSERT_EQ(::stat(place.file.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(Contents(place.file), expected.left == Left::kOldFile ? kOldText : kNewText);
      if (expected.left == Left::kNewFile) {
        EXPECT_NE(st.st_ino, place.inode);
      } else {
        EXPECT_EQ(st.st_ino, place.inode);
      }
      EXPECT_EQ(st.st_mode & 07777, place.mode);
      EXPECT_EQ(st.st_uid, expected.owner);
      break;
    case Left::kNoFile: EXPECT_FALSE(fs::exists(fs::symlink_status(place.file))); break;
    case Left::kNodeReached:
    case Left::kNode: {
      const fs::file_type type = fs::symlink_status(place.name).type();
      EXPECT_TRUE(type != fs::file_type::regular && type != fs::file_type::not_found) << static_cast<int>(type);
      if (place.reader >= 0) {
        EXPECT_EQ(Received(place.reader, socket), expected.left == Left::kNodeReached ? kNewText : "");
      }
      if (type == fs::file_type::directory) {
        EXPECT_TRUE(fs::is_empty(place.name));
      }
      break;
    }
  }
  if (place.file != place.name) {
    EXPECT_TRUE(fs::is_symlink(place.name)) << "the link itself was replaced";
  }
  if (expected.other != Other::kNone) {
    EXPECT_EQ(Contents(dir + "/other"), expected.other == Other::kNewText ? kNewText : kOldText);
  }
  std::vector<std::string> after = testing::DirectoryEntries(dir);
  std::erase(after, fileName);
  EXPECT_EQ(after, before);
}

TEST(SafeOutputs, EveryKindOfTargetForBothPrograms) {
  const bool root = ::geteuid() == 0;
  for (const Case& c : Cases()) {
    if (c.needs != Needs::kNothing && !root) {
      std::cout << "skipped without root: " << c.what << '\n';
      continue;
    }
    {
      SCOPED_TRACE(std::string("the viewer, ") + c.what);
      Check(c, c.viewer, ByTheViewer);
    }
    {
      SCOPED_TRACE(std::string("lectern-bind, ") + c.what);
      Check(c, c.binder, ByTheBinder);
    }
  }
}

TEST(Paths, DirectoryAndNamesBeside) {
  struct Case {
    const char* path;
    const char* directory;
    const char* base;
    const char* beside;  // of "x"
  } cases[] = {
      {"file", ".", "file", "x"},           {"/file", "/", "file", "/x"},
      {"dir/file", "dir", "file", "dir/x"}, {"/a/b/file", "/a/b", "file", "/a/b/x"},
      {"dir/", "dir", "", "dir/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files::DirectoryOf(c.path), c.directory);
    EXPECT_EQ(files::BaseOf(c.path), c.base);
    EXPECT_EQ(files::Beside(c.path, "x"), c.beside);
  }
  EXPECT_EQ(files::Beside("dir/link", "/elsewhere/x"), "/elsewhere/x");
}

}  // namespace
}  // namespace lectern
