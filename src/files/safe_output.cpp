// Safe outputs over POSIX calls, so that every failure keeps its errno for the caller's
// message.
#include "files/safe_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "files/paths.h"

namespace lectern::files {

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows in one path
constexpr std::size_t kReadChunk = 4096;

bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Follows the symbolic links at the end of path, however many there are; 0 or errno's
// value. A link that points nowhere leaves path at what it points to.
int FollowLinks(std::string& path) {
  for (int i = 0; i < kMostLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(static_cast<std::size_t>(n));
    path = Beside(path, target);
  }
  return ELOOP;
}

// A device or FIFO opened for writing. Without waiting, a FIFO that nobody reads is
// refused at once (ENXIO); the descriptor then blocks as usual.
int OpenStream(const std::string& path, Readers readers) {
  const int wait = readers == Readers::kNotAwaited ? O_NONBLOCK : 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | wait);
  if (fd < 0 || wait == 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// A new file beside path, named after it and hidden, mode 0600 until it is given one.
int MakeBeside(const std::string& path, std::string& made) {
  made = Beside(path, "." + BaseOf(path) + ".lectern-XXXXXX");
  const int fd = ::mkostemp(made.data(), O_CLOEXEC);
  if (fd < 0) made.clear();
  return fd;
}

}  // namespace

std::optional<Failure> Examine(const std::string& path, const OutputPolicy& policy, Target& target) {
  target = Target{};
  if (path.empty()) return Failure{Step::kNoFileName, ENOENT};
  std::string followed = path;
  if (const int error = FollowLinks(followed); error != 0) return Failure{Step::kFollowingLinks, error};
  target.path = followed;
  if (followed.ends_with('/')) return Failure{Step::kNoFileName, EISDIR};
  // The system refuses to follow some links (a link of another user's in a sticky
  // directory, where fs.protected_symlinks is set): neither is it followed here.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno != ENOENT) return Failure{Step::kLookingUp, errno};
  if (::lstat(followed.c_str(), &st) != 0) {
    if (errno != ENOENT) return Failure{Step::kLookingUp, errno};
    return std::nullopt;  // kMissing
  }
  target.old = st;
  if (S_ISDIR(st.st_mode)) return Failure{Step::kDirectory, EISDIR};
  if (S_ISBLK(st.st_mode) && policy.blockDevices == BlockDevices::kRefused) return Failure{Step::kBlockDevice, ENOTSUP};
  if (S_ISSOCK(st.st_mode)) {
    if (policy.sockets == nullptr) return Failure{Step::kSocket, ENXIO};
    target.kind = Target::Kind::kSocket;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    target.kind = Target::Kind::kStream;
    return std::nullopt;
  }
  target.kind = Target::Kind::kFile;
  if (policy.replacing != Replacing::kWhole) {
    if (HasNoWriteBit(st)) return Failure{Step::kReadOnly, EACCES};
    if (::access(followed.c_str(), W_OK) != 0) return Failure{Step::kReadOnly, errno};
  }
  return std::nullopt;
}

int WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

SafeOutput::~SafeOutput() { (void)Abandon(); }

SafeOutput::SafeOutput(SafeOutput&& other) noexcept
    : way_(other.way_),
      fd_(other.fd_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      oldBytes_(std::move(other.oldBytes_)) {
  other.way_ = Way::kClosed;
  other.fd_ = -1;
  other.temporary_.clear();
}

std::optional<Failure> SafeOutput::Open(const std::string& path, const OutputPolicy& policy, mode_t newMode) {
  Target target;
  if (std::optional<Failure> failure = Examine(path, policy, target)) return failure;
  return Open(target, policy, newMode);
}

std::optional<Failure> SafeOutput::Open(const Target& target, const OutputPolicy& policy, mode_t newMode) {
  (void)Abandon();
  Clear();
  target_ = target.path;
  switch (target.kind) {
    case Target::Kind::kStream:
      fd_ = OpenStream(target.path, policy.readers);
      if (fd_ < 0) return Failure{Step::kOpening, errno};
      way_ = Way::kStream;
      return std::nullopt;
    case Target::Kind::kSocket:
      if (policy.sockets == nullptr) return Failure{Step::kSocket, ENXIO};
      fd_ = policy.sockets(target.path);
      if (fd_ < 0) return Failure{Step::kConnecting, errno};
      way_ = Way::kSocket;
      return std::nullopt;
    case Target::Kind::kMissing:
    case Target::Kind::kFile: return OpenFile(target, policy, newMode);
  }
  return Failure{Step::kOpening, EINVAL};
}

std::optional<Failure> SafeOutput::OpenFile(const Target& target, const OutputPolicy& policy, mode_t newMode) {
  const bool exists = target.kind == Target::Kind::kFile;
  if (policy.replacing == Replacing::kWhole) return OpenBesideWhole(target, newMode);
  if (!exists || policy.replacing == Replacing::kTruncating) {
    const int create = exists ? 0 : O_CREAT;
    fd_ = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | create, newMode);
    if (fd_ < 0) return Failure{Step::kOpening, errno};
    way_ = Way::kCreated;
    return std::nullopt;
  }
  // A new file in its place would split a file with other names from them, or give a
  // shared file a new owner: such a file is written in place. So is one where the new
  // file cannot be made; other failures end the open.
  if (target.old.st_nlink == 1) {
    fd_ = OpenBesideKeeping(target);
    if (fd_ >= 0) {
      way_ = Way::kBeside;
      return std::nullopt;
    }
    if (errno != EPERM && errno != EACCES) return Failure{Step::kCreatingBeside, errno};
  }
  fd_ = OpenInPlace(target.path);
  if (fd_ < 0) return Failure{Step::kOpening, errno};
  way_ = Way::kInPlace;
  return std::nullopt;
}

// The new file beside target that is to take its place, with its mode, owner and group;
// -1 with errno set when there is none: EPERM when it could not be given the owner and
// group (only root may give a file away), EACCES when the directory takes no new file.
int SafeOutput::OpenBesideKeeping(const Target& target) {
  const struct stat& old = target.old;
  const int fd = MakeBeside(target.path, temporary_);
  if (fd < 0) return -1;
  struct stat made {};
  bool same = ::fstat(fd, &made) == 0;
  if (same && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
    // Root may give it the old owner and group; an owner, a group of their own.
    same = ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fstat(fd, &made) == 0 && made.st_uid == old.st_uid &&
           made.st_gid == old.st_gid;
  }
  if (!same) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = EPERM;
    return -1;
  }
  (void)::fchmod(fd, old.st_mode & 07777);
  return fd;
}

std::optional<Failure> SafeOutput::OpenBesideWhole(const Target& target, mode_t newMode) {
  const int fd = MakeBeside(target.path, temporary_);
  if (fd < 0) return Failure{Step::kCreatingBeside, errno};
  fd_ = fd;
  way_ = Way::kBeside;
  std::optional<Failure> failure;
  mode_t mode;
  if (target.kind == Target::Kind::kFile) {
    const struct stat& old = target.old;
    mode = old.st_mode & 07777;
    // Only root can give a file to another owner; anyone may keep a group they are in.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 &&
        ::geteuid() == 0) {
      failure = Failure{Step::kKeepingOwner, errno};
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = newMode & ~mask;
  }
  if (!failure && ::fchmod(fd, mode) != 0) failure = Failure{Step::kSettingMode, errno};
  if (failure) (void)Abandon();
  return failure;
}

// path opened to be written from its start, its old bytes read into oldBytes_ first; -1
// with errno set when it cannot be opened for both or read whole.
int SafeOutput::OpenInPlace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  auto fail = [fd](int error) {
    ::close(fd);
    errno = error;
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EACCES);
  // Under a file-size limit below the old size the old bytes could not be put back.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(st.st_size) > limit.rlim_cur)
    return fail(EFBIG);
  try {
    oldBytes_.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return fail(ENOMEM);
  }
  std::size_t got = 0;
  for (;;) {
    if (got == oldBytes_.size()) oldBytes_.resize(got + kReadChunk);  // it may have grown
    const ssize_t n = ::pread(fd, oldBytes_.data() + got, oldBytes_.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  oldBytes_.resize(got);
  if (::ftruncate(fd, 0) != 0) return fail(errno);
  return fd;
}

// A file written in place gets back what it held, and has it on the disk.
std::optional<Failure> SafeOutput::PutOldBytesBack() {
  int error = ::ftruncate(fd_, 0) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < oldBytes_.size();) {
    const ssize_t n = ::pwrite(fd_, oldBytes_.data() + done, oldBytes_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error = errno;
  if (error != 0) return Failure{Step::kPuttingBack, error};
  return std::nullopt;
}

std::optional<Failure> SafeOutput::Sync() {
  if (fd_ < 0 || !WritesAFile() || ::fsync(fd_) == 0 || errno == EINVAL) return std::nullopt;
  return Failure{Step::kSyncing, errno};
}

std::optional<Failure> SafeOutput::Finish() {
  if (fd_ < 0) return std::nullopt;
  std::optional<Failure> failure = Sync();
  // A file written in place that did not take the whole text gets its old one back, as
  // a file replaced from beside keeps it.
  if (failure && way_ == Way::kInPlace) (void)PutOldBytesBack();
  const int closed = ::close(fd_);
  fd_ = -1;
  if (!failure && closed != 0) failure = Failure{Step::kClosing, errno};
  if (failure) {
    if (way_ == Way::kBeside) (void)::unlink(temporary_.c_str());
    Clear();
  }
  return failure;
}

std::optional<Failure> SafeOutput::Commit() {
  if (way_ == Way::kClosed) return Failure{Step::kClosing, EBADF};
  if (std::optional<Failure> failure = Finish()) return failure;
  std::optional<Failure> failure;
  if (way_ == Way::kBeside && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    failure = Failure{Step::kRenaming, errno};
    (void)::unlink(temporary_.c_str());
  }
  Clear();
  return failure;
}

void SafeOutput::Stop() {
  if (way_ == Way::kCreated) {
    CloseDescriptor();
    Clear();
    return;
  }
  (void)Abandon();
}

std::optional<Failure> SafeOutput::Abandon() {
  std::optional<Failure> failure;
  switch (way_) {
    case Way::kCreated:
      // Once finished its text is final.
      if (fd_ >= 0) (void)::unlink(target_.c_str());
      CloseDescriptor();
      break;
    case Way::kBeside:
      CloseDescriptor();
      (void)::unlink(temporary_.c_str());
      break;
    case Way::kInPlace:
      if (fd_ >= 0) failure = PutOldBytesBack();
      CloseDescriptor();
      break;
    case Way::kStream:
    case Way::kSocket:
    case Way::kClosed: CloseDescriptor(); break;
  }
  Clear();
  return failure;
}

void SafeOutput::CloseDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The output is over; the target's path stays known.
void SafeOutput::Clear() {
  way_ = Way::kClosed;
  temporary_.clear();
  oldBytes_.clear();
}

}  // namespace lectern::files
