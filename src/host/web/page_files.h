// The web page's files, kept in the module's own memory: the few the viewer has there
// are known beforehand (HELP.DOC in /lectern, the one directory on PATH; the reader's
// files, written to the current directory and handed over as downloads), so a small
// table answers the system calls the C library makes for them instead of Emscripten's
// file system, whose script the page would have to parse and set up before its first
// screen. Plain C++, so that the native tests take it; page_syscalls.cpp puts it under
// the C library in the web build.
//
// Every call answers as the system call would: a result of 0 or more, or -errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lectern {

class PageFiles {
 public:
  // "/", "/home" and "/lectern", which take no new files, and the current directory
  // "/home/web_user", which takes the reader's.
  PageFiles();

  // Puts one of the page's own files into a directory that exists (HELP.DOC into
  // /lectern): it can be read, never written, replaced or removed.
  bool PutPageFile(std::string_view path, std::vector<std::uint8_t> bytes);

  struct Info {
    bool directory = false;
    std::uint32_t mode = 0;  // the permission bits
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;  // seconds since 1970
  };
  struct Entry {
    std::string name;
    bool directory = false;
    std::uint64_t inode = 0;
  };

  // flags: O_RDONLY, O_WRONLY or O_RDWR with O_CREAT, O_EXCL, O_TRUNC, O_APPEND and
  // O_DIRECTORY (the others change nothing here); mode: the new file's permission bits.
  int Open(std::string_view path, int flags, std::uint32_t mode);
  int Close(int fd);
  long Read(int fd, std::uint8_t* into, std::size_t count);
  long Write(int fd, const std::uint8_t* bytes, std::size_t count);
  long ReadAt(int fd, std::uint8_t* into, std::size_t count, std::int64_t at);
  long WriteAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t at);
  // The new position; in a directory, the index of the next entry.
  std::int64_t Seek(int fd, std::int64_t offset, int whence);
  int Truncate(int fd, std::int64_t length);
  // The flags an open was given (O_ACCMODE, O_APPEND, O_NONBLOCK); F_SETFL changes
  // only O_APPEND and O_NONBLOCK.
  int Flags(int fd) const;
  int SetFlags(int fd, int flags);
  int StatOpen(int fd, Info& info) const;
  int Stat(std::string_view path, Info& info) const;
  // A relative path from the directory open at dirFd (an absolute one as Stat takes it).
  int StatAt(int dirFd, std::string_view path, Info& info) const;
  // amode: F_OK or any of R_OK, W_OK and X_OK.
  int Access(std::string_view path, int amode) const;
  int ChangeMode(std::string_view path, std::uint32_t mode);
  int ChangeModeOpen(int fd, std::uint32_t mode);
  int Unlink(std::string_view path);
  int RemoveDirectory(std::string_view path);
  int Rename(std::string_view from, std::string_view to);
  // There are no symbolic links: EINVAL for anything that is there.
  int ReadLink(std::string_view path) const;
  // The entry at the position of the directory open at fd ("." and ".." first) and 1,
  // or 0 past the last; the position stays (Seek moves it).
  int EntryAt(int fd, Entry& entry) const;
  const std::string& CurrentDirectory() const { return cwdPath_; }
  // Whether fd is one of this table's (0, 1 and 2 are the page's console).
  bool Holds(int fd) const;

 private:
  // Nodes live in nodes_, whose addresses stay put; a file leaves it once it is neither
  // in a directory nor open. (No shared pointers: their control blocks call through a
  // table, and Asyncify would then instrument every caller of the C library's files.)
  struct Node {
    bool directory = false;
    bool takesFiles = false;  // a directory the reader's files may be created in
    bool pageOwn = false;     // one of the page's files: read only
    bool linked = true;       // in a directory
    int opens = 0;
    std::uint32_t mode = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    Node* parent = nullptr;
    std::vector<std::uint8_t> bytes;
    std::map<std::string, Node*, std::less<>> entries;
  };
  struct Opened {
    Node* node = nullptr;
    int flags = 0;
    std::int64_t position = 0;
  };
  // Where a path leads: the directory it is in and the last name in it ("" for the
  // root, "." or ".." as they stand), and the node it names (null when there is none).
  struct Found {
    Node* directory = nullptr;
    std::string name;
    Node* node = nullptr;
    bool trailingSlash = false;
  };

  // from: where a relative path starts (null: the current directory).
  int Look(std::string_view path, Found& found, Node* from = nullptr) const;
  Node& MakeNode(Node& in, const std::string& name);
  void Unlinked(Node& file);
  const Opened* OpenAt(int fd) const;
  Opened* OpenAt(int fd);
  static Info InfoOf(const Node& node);
  static std::int64_t Now();

  std::map<std::uint64_t, Node> nodes_;  // by inode
  Node* root_ = nullptr;
  Node* cwd_ = nullptr;
  std::string cwdPath_;
  std::uint64_t nextInode_ = 1;
  std::vector<Opened> open_;  // index fd - kFirstFd; node null when free
};

// The web build's one table, under the C library (page_syscalls.cpp).
PageFiles& ThePageFiles();

}  // namespace lectern
