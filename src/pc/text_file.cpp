// Text files over POSIX descriptors, with the run-time's I/O result after each operation.
#include "pc/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lectern {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kCr = 13, kLf = 10;
// An append looks this far back from the end for the Ctrl-Z that ends a DOS text.
constexpr off_t kCtrlZWindow = 128;
constexpr std::size_t kReadChunk = 4096;

// The viewer's outputs: a file the reader names stays the file it was (its other names,
// its owner and mode); a device, also a block device, or a FIFO is written through, and
// one that nobody reads is refused at once rather than hanging the viewer; a socket is
// no file to send text to.
constexpr files::OutputPolicy PolicyFor(Replace replace) {
  return {
      .replacing = replace == Replace::kWhenClosed ? files::Replacing::kKeepingTheFile : files::Replacing::kTruncating,
      .blockDevices = files::BlockDevices::kWrittenThrough,
      .sockets = nullptr,
      .readers = files::Readers::kNotAwaited};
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
  appendFrom_ = 0;
  cutTail_.clear();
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

void TextFile::Rewrite(Replace replace) {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  if (name_.empty()) return Fail(dos::kFileNotFound);
  ResetOutputState();
  if (const std::optional<files::Failure> failure = output_.Open(name_, PolicyFor(replace))) return Fail(*failure);
  fd_ = output_.Descriptor();
  made_ = Made::kOutput;
  mode_ = Mode::kOutput;
}

void TextFile::Append() {
  if (!Begin()) return;
  if (IsOpen()) return Fail(dos::kAccessDenied);
  if (name_.empty()) return Fail(dos::kFileNotFound);
  ResetOutputState();

  // Where the text goes, and whether it may go there, as for a Rewrite; a device or a
  // FIFO is simply written to.
  const files::OutputPolicy policy = PolicyFor(Replace::kWhenClosed);
  files::Target target;
  if (const std::optional<files::Failure> failure = files::Examine(name_, policy, target)) return Fail(*failure);
  if (target.kind == files::Target::Kind::kMissing) return Fail(dos::kFileNotFound);
  if (target.kind != files::Target::Kind::kFile) {
    if (const std::optional<files::Failure> failure = output_.Open(target, policy)) return Fail(*failure);
    fd_ = output_.Descriptor();
    made_ = Made::kOutput;
    mode_ = Mode::kOutput;
    return;
  }
  struct stat st {};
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
  made_ = Made::kAppended;
  mode_ = Mode::kOutput;
}

bool TextFile::WriteAll(const std::uint8_t* bytes, std::size_t count) {
  const int error = files::WriteAll(fd_, bytes, count);
  if (error != 0) Fail(DosFileErrorFromErrno(error));  // EIO, a write fault, when nothing is taken
  return error == 0;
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
  if (made_ == Made::kOutput) {
    const std::optional<files::Failure> failure = output_.Sync();
    if (failure) Fail(*failure);
    return !failure;
  }
  if (::fsync(fd_) == 0 || errno == EINVAL) return true;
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
  if (fd_ >= 0 && made_ != Made::kOutput) ::close(fd_);  // the safe output closes its own
  fd_ = -1;
  mode_ = Mode::kClosed;
}

void TextFile::Close() {
  if (!Begin()) return;
  if (mode_ == Mode::kClosed) return Fail(dos::kFileNotOpen);
  if (mode_ == Mode::kInput) return CloseDescriptor();

  bool ok = FlushBuffer();
  bool wroteFile = true;
  std::string written = name_;
  if (made_ == Made::kOutput) {
    wroteFile = output_.WritesAFile();
    written = output_.Path();
    // Text that did not all go out leaves an old file as it was, and a new one with what
    // it took.
    if (!ok) {
      output_.Stop();
    } else if (const std::optional<files::Failure> failure = output_.Commit()) {
      Fail(*failure);
      ok = false;
    }
  } else {
    ok = ok && SyncToDisk();
    if (::close(fd_) != 0 && ok) {
      Fail(DosFileErrorFromErrno(errno));
      ok = false;
    }
  }
  fd_ = -1;
  mode_ = Mode::kClosed;
  made_ = Made::kNothing;
  if (ok && wroteFile && hooks_ != nullptr && hooks_->written) hooks_->written(written);
}

void TextFile::Abandon() {
  if (mode_ != Mode::kOutput) return CloseDescriptor();
  buffered_ = 0;
  switch (made_) {
    case Made::kOutput:
      if (const std::optional<files::Failure> failure = output_.Abandon()) Fail(*failure);
      fd_ = -1;
      mode_ = Mode::kClosed;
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
