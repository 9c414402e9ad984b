// Files for lectern-bind, over POSIX calls so that every failure has its reason.
#include "bind/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lectern::bind {
namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  bool stdinput = path == "-";
  int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read " + path + ": " + Reason();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!stdinput) ::close(fd);
    return "cannot read " + path + ": it is a directory";
  }
  std::uint8_t buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string message = "cannot read " + path + ": " + Reason();
      if (!stdinput) ::close(fd);
      return message;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (!stdinput) ::close(fd);
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : path_(std::move(other.path_)), bytes_(std::move(other.bytes_)), mode_(other.mode_), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

std::optional<std::string> PendingOutput::Prepare() {
  std::size_t slash = path_.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (base.empty()) return "cannot write " + path_ + ": no file name";
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "cannot write " + path_ + ": it is a directory";

  std::string pattern = dir + "." + base + ".XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return "cannot write " + path_ + ": " + Reason();
  temp_ = pattern;
  mode_t mask = ::umask(0);
  ::umask(mask);
  std::optional<std::string> error;
  if (::fchmod(fd, mode_ & ~mask) != 0) error = "cannot write " + path_ + ": " + Reason();
  std::size_t done = 0;
  while (!error && done < bytes_.size()) {
    ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot write " + path_ + ": " + Reason();
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = "cannot write " + path_ + ": " + Reason();
  if (::close(fd) != 0 && !error) error = "cannot write " + path_ + ": " + Reason();
  if (error) Discard();
  return error;
}

std::optional<std::string> PendingOutput::Commit() {
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    std::string message = "cannot write " + path_ + ": " + Reason();
    Discard();
    return message;
  }
  temp_.clear();
  return std::nullopt;
}

void PendingOutput::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace lectern::bind
