// The web page's files in memory: a tree of a few directories and the files in them.
#include "host/web/page_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <utility>

namespace lectern {

namespace {

// 0, 1 and 2 are the page's console.
constexpr int kFirstFd = 3;
// More open at once than the viewer ever has: a leak shows as a failing open.
constexpr std::size_t kMostOpen = 64;
constexpr std::size_t kLongestName = 255;

bool Writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

}  // namespace

PageFiles::PageFiles() {
  root_ = &nodes_[nextInode_];
  root_->directory = true;
  root_->mode = 0755;
  root_->inode = nextInode_++;
  root_->changed = Now();
  // The root is its own parent, so ".." from "/" stays at "/" and neither Look nor EntryAt has to
  // test for a null parent.
  root_->parent = root_;
  MakeNode(*root_, "lectern").directory = true;
  Node& home = MakeNode(*root_, "home");
  home.directory = true;
  cwd_ = &MakeNode(home, "web_user");
  // Only this directory gets takesFiles, which Open, Unlink and Rename check before they change a
  // directory's entries. Inodes so far are 1 to 4 in the order made, so the first file gets 5.
  cwd_->directory = cwd_->takesFiles = true;
  cwdPath_ = "/home/web_user";
}

std::int64_t PageFiles::Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A new node named name in the directory in: a file, until the caller says otherwise.
PageFiles::Node& PageFiles::MakeNode(Node& in, const std::string& name) {
  // operator[] builds the node inside the map under a number not used before, since nextInode_
  // only goes up. A std::map never moves its elements, so the pointers kept in entries, parent and
  // Opened stay good until that node is erased.
  Node& made = nodes_[nextInode_];
  made.mode = 0755;
  made.inode = nextInode_++;
  made.changed = Now();
  made.parent = &in;
  in.entries[name] = &made;
  return made;
}

// A file has left its directory: it goes once no descriptor has it open.
void PageFiles::Unlinked(Node& file) {
  file.linked = false;
  if (file.opens == 0) nodes_.erase(file.inode);
}

// Walks the path part by part from the root, from or the current directory. A missing last part is
// still a success, with node null and directory and name filled in, so that Open can create it and
// Rename can move to it; a missing part before it gives ENOENT.
int PageFiles::Look(std::string_view path, Found& found, Node* from) const {
  if (path.empty()) return -ENOENT;
  Node* dir = path.front() == '/' ? root_ : from != nullptr ? from : cwd_;
  found = Found{};
  found.trailingSlash = path.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) {  // "/"
    found.directory = found.node = dir;
    return 0;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.size() > kLongestName) return -ENAMETOOLONG;
    Node* next = nullptr;
    if (part == ".") {
      next = dir;
    } else if (part == "..") {
      next = dir->parent;
    } else if (const auto at = dir->entries.find(part); at != dir->entries.end()) {
      next = at->second;
    }
    if (i + 1 == parts.size()) {
      found.directory = dir;
      found.name = std::string(part);
      found.node = next;
      // A slash after a file's name is an error here, but "new/" with nothing there passes and the
      // caller decides: Open with O_CREAT answers EISDIR, Rename ENOTDIR.
      if (next && !next->directory && found.trailingSlash) return -ENOTDIR;
      return 0;
    }
    if (!next) return -ENOENT;
    if (!next->directory) return -ENOTDIR;
    dir = next;
  }
  return -ENOENT;
}

bool PageFiles::PutPageFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  Found found;
  // The parent directory has to exist and the name has to be free, or nothing is changed.
  // takesFiles is not asked for, which is how a file gets into /lectern.
  if (Look(path, found) != 0 || found.node || found.trailingSlash || found.name.empty()) return false;
  Node& file = MakeNode(*found.directory, found.name);
  file.pageOwn = true;
  file.mode = 0444;
  file.bytes = std::move(bytes);
  return true;
}

const PageFiles::Opened* PageFiles::OpenAt(int fd) const {
  // An fd below kFirstFd wraps to a meaningless index here, which is never used because the return
  // tests fd first. A closed slot has a null node and so counts as not open.
  const std::size_t index = static_cast<std::size_t>(fd - kFirstFd);
  return fd >= kFirstFd && index < open_.size() && open_[index].node != nullptr ? &open_[index] : nullptr;
}

PageFiles::Opened* PageFiles::OpenAt(int fd) {
  return const_cast<Opened*>(static_cast<const PageFiles*>(this)->OpenAt(fd));
}

bool PageFiles::Holds(int fd) const { return OpenAt(fd) != nullptr; }

int PageFiles::Open(std::string_view path, int flags, std::uint32_t mode) {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  Node* node = found.node;
  if (node == nullptr) {
    if ((flags & O_CREAT) == 0) return -ENOENT;
    if (found.trailingSlash) return -EISDIR;
    if (!found.directory->takesFiles) return -EACCES;
  } else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    return -EEXIST;
  } else if (node->directory) {
    if (Writing(flags) || (flags & O_CREAT) != 0) return -EISDIR;
  } else {
    if ((flags & O_DIRECTORY) != 0) return -ENOTDIR;
    if (Writing(flags) && node->pageOwn) return -EACCES;
  }
  // The lowest free slot is reused, as POSIX asks of open: slot 0 is fd 3, and with 64 slots the
  // highest is 66. The slot is found before the file is made or emptied, so an EMFILE leaves the
  // files as they were.
  auto free = std::find_if(open_.begin(), open_.end(), [](const Opened& o) { return o.node == nullptr; });
  if (free == open_.end()) {
    if (open_.size() >= kMostOpen) return -EMFILE;
    free = open_.insert(open_.end(), Opened{});
  }
  if (node == nullptr) {
    node = &MakeNode(*found.directory, found.name);
    node->mode = mode & 07777;
  } else if (!node->directory && Writing(flags) && (flags & O_TRUNC) != 0) {
    node->bytes.clear();
    node->changed = Now();
  }
  // Counted here and taken back in Close; while it is above 0, Unlinked leaves the node in place.
  // The descriptor keeps the flags without the three that matter only at the opening.
  ++node->opens;
  *free = Opened{node, flags & ~(O_CREAT | O_EXCL | O_TRUNC), 0};
  return kFirstFd + static_cast<int>(free - open_.begin());
}

int PageFiles::Close(int fd) {
  Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  Node& node = *file->node;
  // The slot is emptied but stays in open_, since erasing it would shift the descriptors after it
  // to other files.
  file->node = nullptr;
  if (--node.opens == 0 && !node.linked) nodes_.erase(node.inode);
  return 0;
}

long PageFiles::ReadAt(int fd, std::uint8_t* into, std::size_t count, std::int64_t at) {
  const Opened* file = OpenAt(fd);
  if (file == nullptr || (file->flags & O_ACCMODE) == O_WRONLY) return -EBADF;
  if (file->node->directory) return -EISDIR;
  if (at < 0) return -EINVAL;
  const std::vector<std::uint8_t>& bytes = file->node->bytes;
  // At or past the end is end of file, answered with 0. The test also keeps the subtraction below
  // from wrapping: with 10 bytes, a read of 5 at 8 gets min(5, 10 - 8) = 2.
  if (static_cast<std::uint64_t>(at) >= bytes.size()) return 0;
  const std::size_t n = std::min(count, bytes.size() - static_cast<std::size_t>(at));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, into);
  return static_cast<long>(n);
}

long PageFiles::WriteAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t at) {
  const Opened* file = OpenAt(fd);
  if (file == nullptr || !Writing(file->flags)) return -EBADF;
  if (at < 0) return -EINVAL;
  std::vector<std::uint8_t>& held = file->node->bytes;
  const std::size_t from = static_cast<std::size_t>(at);
  // Writing past the end fills the gap with zeros: 4 bytes held and 2 written at 6 make the size
  // 8, with bytes 4 and 5 zero. Writing inside the file never shortens it.
  if (held.size() < from + count) held.resize(from + count);
  std::copy_n(bytes, count, held.begin() + static_cast<std::ptrdiff_t>(from));
  file->node->changed = Now();
  return static_cast<long>(count);
}

long PageFiles::Read(int fd, std::uint8_t* into, std::size_t count) {
  Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  const long n = ReadAt(fd, into, count, file->position);
  if (n > 0) file->position += n;
  return n;
}

long PageFiles::Write(int fd, const std::uint8_t* bytes, std::size_t count) {
  Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  // Appending looks up the end at each write, so bytes added through another descriptor in the
  // meantime are not overwritten.
  if ((file->flags & O_APPEND) != 0) file->position = static_cast<std::int64_t>(file->node->bytes.size());
  const long n = WriteAt(fd, bytes, count, file->position);
  if (n > 0) file->position += n;
  return n;
}

std::int64_t PageFiles::Seek(int fd, std::int64_t offset, int whence) {
  Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: base = file->position; break;
    case SEEK_END: base = static_cast<std::int64_t>(file->node->bytes.size()); break;
    default: return -EINVAL;
  }
  // Refuses a position before the start: from 10, an offset of -10 gives 0 and -11 gives EINVAL. A
  // position past the end is allowed; reads there get 0 bytes and a write fills the gap.
  if (offset < -base) return -EINVAL;
  file->position = base + offset;
  return file->position;
}

int PageFiles::Truncate(int fd, std::int64_t length) {
  const Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  if (!Writing(file->flags) || file->node->directory || length < 0) return -EINVAL;
  file->node->bytes.resize(static_cast<std::size_t>(length));
  file->node->changed = Now();
  return 0;
}

int PageFiles::Flags(int fd) const {
  const Opened* file = OpenAt(fd);
  return file == nullptr ? -EBADF : file->flags;
}

int PageFiles::SetFlags(int fd, int flags) {
  Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  constexpr int kChangeable = O_APPEND | O_NONBLOCK;
  // Only the two changeable bits are taken from flags, so F_SETFL cannot turn a read-only
  // descriptor into a writable one.
  file->flags = (file->flags & ~kChangeable) | (flags & kChangeable);
  return 0;
}

PageFiles::Info PageFiles::InfoOf(const Node& node) {
  return Info{node.directory, node.mode, node.bytes.size(), node.inode, node.changed};
}

int PageFiles::StatOpen(int fd, Info& info) const {
  const Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  info = InfoOf(*file->node);
  return 0;
}

int PageFiles::Stat(std::string_view path, Info& info) const {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  if (!found.node) return -ENOENT;
  info = InfoOf(*found.node);
  return 0;
}

int PageFiles::StatAt(int dirFd, std::string_view path, Info& info) const {
  const Opened* dir = OpenAt(dirFd);
  if (dir == nullptr) return -EBADF;
  if (!dir->node->directory) return -ENOTDIR;
  Found found;
  if (const int error = Look(path, found, dir->node); error != 0) return error;
  if (!found.node) return -ENOENT;
  info = InfoOf(*found.node);
  return 0;
}

int PageFiles::Access(std::string_view path, int amode) const {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  if (!found.node) return -ENOENT;
  const Node& node = *found.node;
  // W_OK goes by pageOwn and takesFiles, not by the mode bits. X_OK does go by the mode: a page
  // file's 0444 has no execute bit and is refused, a directory's 0755 passes. R_OK and F_OK ask no
  // more than that the node exists.
  if ((amode & W_OK) != 0 && (node.pageOwn || (node.directory && !node.takesFiles))) return -EACCES;
  if ((amode & X_OK) != 0 && (node.mode & 0111) == 0) return -EACCES;
  return 0;
}

int PageFiles::ChangeMode(std::string_view path, std::uint32_t mode) {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  if (!found.node) return -ENOENT;
  if (found.node->pageOwn || found.node->directory) return -EPERM;
  found.node->mode = mode & 07777;
  return 0;
}

int PageFiles::ChangeModeOpen(int fd, std::uint32_t mode) {
  const Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  if (file->node->pageOwn || file->node->directory) return -EPERM;
  file->node->mode = mode & 07777;
  return 0;
}

int PageFiles::Unlink(std::string_view path) {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  if (!found.node) return -ENOENT;
  if (found.node->directory) return -EISDIR;
  if (!found.directory->takesFiles) return -EACCES;
  found.directory->entries.erase(found.name);
  Unlinked(*found.node);
  return 0;
}

int PageFiles::RemoveDirectory(std::string_view path) {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  if (!found.node) return -ENOENT;
  if (!found.node->directory) return -ENOTDIR;
  return -EACCES;  // the page's directories stay
}

int PageFiles::Rename(std::string_view from, std::string_view to) {
  Found source, target;
  if (const int error = Look(from, source); error != 0) return error;
  if (!source.node) return -ENOENT;
  if (const int error = Look(to, target); error != 0) return error;
  if (source.node->directory) return -EACCES;
  if (target.node && target.node->directory) return -EISDIR;
  if (target.trailingSlash) return -ENOTDIR;
  if (!source.directory->takesFiles || !target.directory->takesFiles) return -EACCES;
  if (target.node == source.node) return 0;
  Node& moved = *source.node;
  source.directory->entries.erase(source.name);
  moved.parent = target.directory;
  // A new name gives a null pointer here, an existing one the file to be replaced. Unlinked may
  // take that file out of nodes_ but does not touch entries, so at stays a valid reference to
  // fill. The moved node keeps its address, and descriptors open on it go on working.
  Node*& at = target.directory->entries[target.name];
  if (at != nullptr) Unlinked(*at);  // the file it replaces
  at = &moved;
  return 0;
}

int PageFiles::ReadLink(std::string_view path) const {
  Found found;
  if (const int error = Look(path, found); error != 0) return error;
  return found.node ? -EINVAL : -ENOENT;
}

int PageFiles::EntryAt(int fd, Entry& entry) const {
  const Opened* file = OpenAt(fd);
  if (file == nullptr) return -EBADF;
  const Node& dir = *file->node;
  if (!dir.directory) return -ENOTDIR;
  const std::int64_t at = file->position;
  // Positions 0 and 1 stand for "." and "..", which are not in entries, so entry i sits at i + 2.
  // In "/", 2 is "home" and 3 is "lectern", in the map's name order, and 4 answers 0.
  if (at < 2) {
    const Node& named = at == 0 ? dir : *dir.parent;
    entry = Entry{at == 0 ? "." : "..", true, named.inode};
    return 1;
  }
  if (static_cast<std::uint64_t>(at - 2) >= dir.entries.size()) return 0;
  const auto it = std::next(dir.entries.begin(), static_cast<std::ptrdiff_t>(at - 2));
  entry = Entry{it->first, it->second->directory, it->second->inode};
  return 1;
}

}  // namespace lectern
