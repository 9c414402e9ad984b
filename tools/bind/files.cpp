// Files for lectern-bind, over POSIX calls so that every failure has its reason.
#include "bind/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lectern::bind {
namespace {

std::string Reason() { return std::strerror(errno); }

constexpr int kMostLinks = 40;  // as the kernel allows in one path

bool WriteFully(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// path with every symbolic link at its end followed, however many there are; a link
// that points nowhere gives the path it points to, which the output then creates.
std::optional<std::string> FollowLinks(std::string path, std::string& error) {
  for (int i = 0; i < kMostLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      error = Reason();
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : DirectoryOf(path) + target;
  }
  error = "too many levels of symbolic links";
  return std::nullopt;
}

}  // namespace

std::optional<ReadFailure> ReadFile(const std::string& path, const ReadLimits& limits, std::vector<std::uint8_t>& bytes,
                                    std::uint64_t* total) {
  bytes.clear();
  if (total) *total = 0;
  bool stdinput = path == "-";
  int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadFailure{"cannot read " + path + ": " + Reason()};
  auto finish = [&](std::optional<ReadFailure> result) {
    if (!stdinput) ::close(fd);
    return result;
  };
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return finish(ReadFailure{"cannot read " + path + ": it is a directory"});
    if (S_ISREG(st.st_mode) && limits.keepTail == 0 && static_cast<std::uint64_t>(st.st_size) > limits.mostBytes) {
      return finish(ReadFailure{"", true});
    }
  }
  std::uint64_t seen = 0;
  std::uint8_t buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return finish(ReadFailure{"cannot read " + path + ": " + Reason()});
    if (n == 0) break;
    seen += static_cast<std::uint64_t>(n);
    if (total) *total = seen;
    if (seen > limits.mostBytes) return finish(ReadFailure{"", true});
    std::size_t from = bytes.size();
    if (limits.keepTail > 0 && bytes.size() + static_cast<std::size_t>(n) > 2 * limits.keepTail) {
      // Keep the window at most twice the tail, so that moving it costs little.
      std::size_t drop = bytes.size() + static_cast<std::size_t>(n) - limits.keepTail;
      drop = std::min(drop, bytes.size());
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(drop));
      from = bytes.size();
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (limits.check) {
      if (std::optional<std::string> why = limits.check(bytes, from)) return finish(ReadFailure{*why, true});
    }
  }
  if (limits.keepTail > 0 && bytes.size() > limits.keepTail) {
    bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(limits.keepTail));
  }
  return finish(std::nullopt);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : path_(std::move(other.path_)),
      bytes_(std::move(other.bytes_)),
      mode_(other.mode_),
      standardOutput_(other.standardOutput_),
      way_(other.way_),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

std::optional<std::string> PendingOutput::Failed(const std::string& why) const {
  std::string shown = path_;
  if (!target_.empty() && target_ != path_) shown += " (a link to " + target_ + ")";
  return "cannot write " + shown + ": " + why;
}

std::optional<std::string> PendingOutput::Prepare() {
  if (path_ == "-") {
    way_ = Way::kStream;
    return std::nullopt;
  }
  std::string linkError;
  std::optional<std::string> target = FollowLinks(path_, linkError);
  if (!target) return Failed(linkError);
  target_ = *target;
  std::string dir = DirectoryOf(target_);
  if (target_.size() == dir.size()) return Failed("no file name");

  struct stat st {};
  bool exists = ::lstat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Failed(Reason());
  if (exists) {
    if (S_ISDIR(st.st_mode)) return Failed("it is a directory");
    if (S_ISBLK(st.st_mode)) return Failed("it is a block device; write to a file and copy that instead");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      way_ = Way::kStraight;
      return std::nullopt;
    }
    if (S_ISSOCK(st.st_mode)) {
      way_ = Way::kSocket;
      return std::nullopt;
    }
  }
  way_ = Way::kReplace;

  std::string pattern = DirectoryOf(target_) + "." + target_.substr(dir.size()) + ".XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    std::string where = dir.empty() ? std::string(".") : dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
    if (errno == ENOENT) return Failed("its directory " + where + " does not exist");
    // The file is replaced whole, so its directory must take a new file.
    return Failed("cannot create a file in " + where + " to replace it with: " + Reason());
  }
  temp_ = pattern;
  std::optional<std::string> error;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
    // Only root can give a file to another owner; anyone may keep a group they are in.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 &&
        ::geteuid() == 0) {
      error = Failed("cannot keep its owner: " + Reason());
    }
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = mode_ & ~mask;
  }
  if (!error && ::fchmod(fd, mode) != 0) error = Failed(Reason());
  if (!error && !WriteFully(fd, bytes_)) error = Failed(Reason());
  if (!error && ::fsync(fd) != 0) error = Failed(Reason());
  if (::close(fd) != 0 && !error) error = Failed(Reason());
  if (error) Discard();
  return error;
}

std::optional<std::string> PendingOutput::Commit() {
  switch (way_) {
    case Way::kStream: {
      if (standardOutput_) {
        standardOutput_->write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        standardOutput_->flush();
        if (!*standardOutput_) return std::string("cannot write standard output");
      } else if (!WriteFully(STDOUT_FILENO, bytes_)) {
        return "cannot write standard output: " + Reason();
      }
      return std::nullopt;
    }
    case Way::kStraight: {
      int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Failed(Reason());
      std::optional<std::string> error;
      if (!WriteFully(fd, bytes_)) error = Failed(Reason());
      if (::close(fd) != 0 && !error) error = Failed(Reason());
      return error;
    }
    case Way::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (target_.size() >= sizeof address.sun_path) return Failed("the socket's path is too long");
      std::memcpy(address.sun_path, target_.c_str(), target_.size() + 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return Failed(Reason());
      std::optional<std::string> error;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !WriteFully(fd, bytes_)) {
        error = Failed(Reason());
      }
      ::close(fd);
      return error;
    }
    case Way::kReplace:
      if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        std::optional<std::string> message = Failed(Reason());
        Discard();
        return message;
      }
      temp_.clear();
      return std::nullopt;
    case Way::kUnknown: break;
  }
  return Failed("not prepared");
}

void PendingOutput::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool WriteOutputs(std::vector<PendingOutput>& outputs, std::ostream& err, const std::function<bool()>& readerGone) {
  for (PendingOutput& o : outputs) {
    if (std::optional<std::string> e = o.Prepare()) {
      err << "lectern-bind: " << *e << '\n';
      return false;  // the destructors remove the temporary files already written
    }
  }
  for (PendingOutput& o : outputs) {
    if (std::optional<std::string> e = o.Commit()) {
      if (!(o.ToStandardOutput() && readerGone && readerGone())) err << "lectern-bind: " << *e << '\n';
      return false;
    }
  }
  return true;
}

}  // namespace lectern::bind
