// Text files over POSIX descriptors, with the run-time's I/O result after each operation.
#include "pc/text_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

namespace lectern {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kCr = 13, kLf = 10;
// An append looks this far back from the end for the Ctrl-Z that ends a DOS text.
constexpr off_t kCtrlZWindow = 128;
constexpr std::size_t kReadChunk = 4096;

bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool IsStream(const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); }

// Opens a device or FIFO for writing without waiting for a reader: a FIFO that nobody
// reads is refused at once (ENXIO) instead of hanging the viewer.
int OpenStream(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name stands for once its symbolic links are followed; the name itself
// when that cannot be found out.
std::string FollowLinks(const std::string& name) {
  char resolved[PATH_MAX];
  if (::realpath(name.c_str(), resolved) != nullptr) return resolved;
  return name;
}

}  // namespace

int DosFileErrorFromErrno(int error) {
  switch (error) {
    case 0: return dos::kOk;
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return dos::kAccessDenied;
    case EBADF: return dos::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::kDiskFull;
    case EIO: return dos::kWriteFault;
    default: return dos::kGeneralFailure;
  }
}

TextFile::~TextFile() {
  if (IsOpen()) Abandon();
}

std::string LastNamePart(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

void TextFile::Assign(std::string_view name) {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  name_ = hooks_ != nullptr && hooks_->nameLeadsTo ? hooks_->nameLeadsTo(name) : std::string(name);
}

bool TextFile::Begin() { return result_ == dos::kOk; }

void TextFile::Fail(int code) {
  if (result_ == dos::kOk) result_ = code;
}

int TextFile::IOResult() {
  const int result = result_;
  result_ = dos::kOk;
  return result;
}

void TextFile::SetTextBuf(std::uint8_t* buffer, std::size_t size) {
  if (!Begin()) return;
  if (!FlushBuffer()) return;
  buffer_ = size > 0 ? buffer : nullptr;
  bufferSize_ = buffer_ != nullptr ? size : 0;
  buffered_ = 0;
}

void TextFile::ResetOutputState() {
  made_ = Made::kNothing;
  buffered_ = 0;
  target_.clear();
  temporary_.clear();
  appendFrom_ = 0;
  cutTail_.clear();
  oldBytes_.clear();
  in_.clear();
  inPos_ = 0;
  inEnd_ = false;
}

bool TextFile::Exists() const {
  struct stat st {};
  return !name_.empty() && ::stat(name_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void TextFile::Reset() {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  if (name_.empty()) return Fail(dos::kFileNotFound);
  ResetOutputState();
  // Non-blocking, so that a FIFO without a writer does not hang the open.
  const int fd = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(dos::kAccessDenied);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  mode_ = Mode::kInput;
}

// The new file beside target that is to take its place, with its mode, owner and group;
// -1 with errno set when there is none: EPERM when the new file could not be given the
// owner and group (only root may give a file away), EACCES when the directory takes no
// new file.
int TextFile::OpenForReplacing(const std::string& target, const struct stat& old) {
  std::string pattern = DirectoryOf(target) + "/." + BaseOf(target) + ".lectern-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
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
    ::unlink(pattern.c_str());
    errno = EPERM;
    return -1;
  }
  (void)::fchmod(fd, old.st_mode & 07777);
  temporary_ = pattern;
  return fd;
}

// target opened to be written from its start, its old bytes read into oldBytes_ first;
// -1 with errno set when it cannot be opened for both or read whole.
int TextFile::OpenForOverwriting(const std::string& target) {
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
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
  rlimit limit {};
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

// A file overwritten in place gets back what it held, and has it on the disk.
bool TextFile::PutOldBytesBack() {
  int error = ::ftruncate(fd_, 0) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < oldBytes_.size();) {
    const ssize_t n = ::pwrite(fd_, oldBytes_.data() + done, oldBytes_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error = errno;
  if (error != 0) Fail(DosFileErrorFromErrno(error));
  return error == 0;
}

void TextFile::Rewrite(Replace replace) {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  if (name_.empty()) return Fail(dos::kFileNotFound);
  ResetOutputState();

  struct stat st {};
  if (::stat(name_.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail(DosFileErrorFromErrno(errno));
    const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
    fd_ = fd;
    made_ = Made::kNewFile;
    target_ = FollowLinks(name_);
  } else if (S_ISDIR(st.st_mode)) {
    return Fail(dos::kAccessDenied);
  } else if (IsStream(st)) {
    const int fd = OpenStream(name_);
    if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
    fd_ = fd;
    made_ = Made::kStream;
  } else {
    if (HasNoWriteBit(st)) return Fail(dos::kAccessDenied);
    if (::access(name_.c_str(), W_OK) != 0) return Fail(DosFileErrorFromErrno(errno));
    target_ = FollowLinks(name_);
    int fd = -1;
    if (replace == Replace::kWhenClosed) {
      // A new file in its place would split a file with other names from them, or give a
      // shared file a new owner: such a file is written in place. So is one where the
      // new file cannot be made; other failures end the open.
      fd = st.st_nlink == 1 ? OpenForReplacing(target_, st) : -1;
      if (fd >= 0) {
        made_ = Made::kReplacement;
      } else {
        if (st.st_nlink == 1 && errno != EPERM && errno != EACCES) return Fail(DosFileErrorFromErrno(errno));
        fd = OpenForOverwriting(target_);
        if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
        made_ = Made::kOverwritten;
      }
    } else {
      fd = ::open(name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
      made_ = Made::kNewFile;
    }
    fd_ = fd;
  }
  mode_ = Mode::kOutput;
}

void TextFile::Append() {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  if (name_.empty()) return Fail(dos::kFileNotFound);
  ResetOutputState();

  struct stat st {};
  if (::stat(name_.c_str(), &st) != 0) return Fail(DosFileErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Fail(dos::kAccessDenied);
  if (IsStream(st)) {
    const int fd = OpenStream(name_);
    if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
    fd_ = fd;
    made_ = Made::kStream;
    mode_ = Mode::kOutput;
    return;
  }
  if (HasNoWriteBit(st)) return Fail(dos::kAccessDenied);
  const int fd = ::open(name_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(DosFileErrorFromErrno(errno));
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(DosFileErrorFromErrno(error));
  }

  // The last bytes, searched for the Ctrl-Z that ends the text; what follows it is cut
  // off and kept so that an abandoned append can put it back.
  off_t end = st.st_size;
  const off_t windowStart = end > kCtrlZWindow ? end - kCtrlZWindow : 0;
  std::vector<std::uint8_t> window(static_cast<std::size_t>(end - windowStart));
  if (!window.empty() &&
      ::pread(fd, window.data(), window.size(), windowStart) != static_cast<ssize_t>(window.size())) {
    ::close(fd);
    return Fail(dos::kReadFault);
  }
  for (std::size_t i = 0; i < window.size(); ++i) {
    if (window[i] != kCtrlZ) continue;
    cutTail_.assign(window.begin() + static_cast<std::ptrdiff_t>(i), window.end());
    end = windowStart + static_cast<off_t>(i);
    if (::ftruncate(fd, end) != 0) {
      const int error = errno;
      ::close(fd);
      cutTail_.clear();
      return Fail(DosFileErrorFromErrno(error));
    }
    break;
  }
  if (::lseek(fd, end, SEEK_SET) < 0) {
    const int error = errno;
    ::close(fd);
    return Fail(DosFileErrorFromErrno(error));
  }
  fd_ = fd;
  appendFrom_ = end;
  target_ = name_;
  made_ = Made::kAppended;
  mode_ = Mode::kOutput;
}

bool TextFile::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd_, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(DosFileErrorFromErrno(errno));
      return false;
    }
    if (n == 0) {
      Fail(dos::kWriteFault);
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TextFile::FlushBuffer() {
  if (mode_ != Mode::kOutput || buffered_ == 0) return true;
  const std::size_t count = buffered_;
  buffered_ = 0;  // bytes a failed write could not take are lost, as on DOS
  return WriteAll(buffer_, count);
}

// A regular file's late errors (a full disk, a quota, a network file system) show up
// only when its data reach the disk; they must not pass as success.
bool TextFile::SyncToDisk() {
  if (made_ == Made::kStream || ::fsync(fd_) == 0 || errno == EINVAL) return true;
  Fail(DosFileErrorFromErrno(errno));
  return false;
}

void TextFile::Flush() {
  if (!Begin()) return;
  if (mode_ == Mode::kClosed) return Fail(dos::kFileNotOpen);
  if (mode_ == Mode::kOutput) (void)(FlushBuffer() && SyncToDisk());
}

void TextFile::Write(std::uint8_t ch) {
  if (!Begin()) return;
  if (mode_ == Mode::kClosed) return Fail(dos::kFileNotOpen);
  if (mode_ != Mode::kOutput) return Fail(dos::kNotOpenForOutput);
  if (buffer_ == nullptr) {
    (void)WriteAll(&ch, 1);
    return;
  }
  buffer_[buffered_++] = ch;
  if (buffered_ == bufferSize_) (void)FlushBuffer();
}

void TextFile::Write(std::string_view text) {
  for (const char c : text) {
    if (!Begin()) return;
    Write(static_cast<std::uint8_t>(c));
  }
}

void TextFile::WriteLn() {
  Write(kCr);
  Write(kLf);
}

void TextFile::ReadLn(ShortString& line) {
  line.clear();
  if (!Begin()) return;
  if (mode_ == Mode::kClosed) return Fail(dos::kFileNotOpen);
  if (mode_ != Mode::kInput) return Fail(dos::kNotOpenForInput);
  while (!Eof()) {
    const std::uint8_t c = in_[inPos_++];
    if (c == kCr) {
      if (!Eof() && in_[inPos_] == kLf) ++inPos_;
      return;
    }
    if (c == kLf) return;
    line.push_back(c);  // past 255 characters the rest is skipped
  }
}

bool TextFile::Eof() {
  if (mode_ != Mode::kInput) return true;
  if (inPos_ == in_.size() && !inEnd_) {
    in_.resize(kReadChunk);
    inPos_ = 0;
    ssize_t n;
    do {
      n = ::read(fd_, in_.data(), in_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      Fail(dos::kReadFault);
      n = 0;
    }
    in_.resize(static_cast<std::size_t>(n));
    if (n == 0) inEnd_ = true;
  }
  // A Ctrl-Z ends a DOS text wherever it stands.
  if (inPos_ < in_.size() && in_[inPos_] == kCtrlZ) inEnd_ = true;
  return inPos_ >= in_.size() || in_[inPos_] == kCtrlZ;
}

void TextFile::CloseDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mode_ = Mode::kClosed;
}

void TextFile::Close() {
  if (!Begin()) return;
  if (mode_ == Mode::kClosed) return Fail(dos::kFileNotOpen);
  if (mode_ == Mode::kInput) return CloseDescriptor();

  bool ok = FlushBuffer() && SyncToDisk();
  // A file overwritten in place that did not take the whole text gets its old one back,
  // as a replaced file keeps it.
  if (!ok && made_ == Made::kOverwritten) (void)PutOldBytesBack();
  const int closed = ::close(fd_);
  if (ok && closed != 0) {
    Fail(DosFileErrorFromErrno(errno));
    ok = false;
  }
  fd_ = -1;
  mode_ = Mode::kClosed;
  if (made_ == Made::kReplacement) {
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(DosFileErrorFromErrno(errno));
      ok = false;
    }
    if (!ok) (void)::unlink(temporary_.c_str());
  }
  oldBytes_.clear();
  const bool wroteFile = ok && made_ != Made::kStream;
  made_ = Made::kNothing;
  if (wroteFile && hooks_ != nullptr && hooks_->written) hooks_->written(target_);
}

void TextFile::Abandon() {
  if (mode_ != Mode::kOutput) return CloseDescriptor();
  buffered_ = 0;
  switch (made_) {
    case Made::kNewFile:
      CloseDescriptor();
      (void)::unlink(target_.c_str());
      break;
    case Made::kReplacement:
      CloseDescriptor();
      (void)::unlink(temporary_.c_str());
      break;
    case Made::kOverwritten:
      (void)PutOldBytesBack();
      CloseDescriptor();
      oldBytes_.clear();
      break;
    case Made::kAppended: {
      bool ok = ::ftruncate(fd_, appendFrom_) == 0;
      if (ok && !cutTail_.empty())
        ok = ::pwrite(fd_, cutTail_.data(), cutTail_.size(), appendFrom_) == static_cast<ssize_t>(cutTail_.size());
      if (ok) ok = ::fsync(fd_) == 0 || errno == EINVAL;
      if (!ok) Fail(DosFileErrorFromErrno(errno));
      CloseDescriptor();
      break;
    }
    case Made::kStream:
    case Made::kNothing: CloseDescriptor(); break;
  }
  made_ = Made::kNothing;
}

void TextFile::Erase() {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  if (name_.empty()) return Fail(dos::kFileNotFound);
  if (::unlink(name_.c_str()) != 0) Fail(DosFileErrorFromErrno(errno));
}

}  // namespace lectern
