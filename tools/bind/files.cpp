// Files for lectern-bind, over POSIX calls so that every failure has its reason.
#include "bind/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/paths.h"

namespace lectern::bind {
namespace {

// Reads errno, so it has to run before another call can change it.
std::string Reason() { return std::strerror(errno); }

// lectern-bind's outputs: a file is replaced whole, so that a failed bind never leaves a
// half-written image, reader or page at its name; a block device is refused (a partial
// image on a disk is damage); a socket is connected to and a FIFO's reader waited for, as
// a pipe to another program is.
constexpr files::OutputPolicy kOutputPolicy{.replacing = files::Replacing::kWhole,
                                            .blockDevices = files::BlockDevices::kRefused,
                                            .sockets = files::ConnectToSocket,
                                            .readers = files::Readers::kAwaited};

// These targets have nothing to replace whole: Prepare only examines them, and CommitStraight
// later opens and writes them.
bool IsStraight(const files::Target& target) {
  return target.kind == files::Target::Kind::kStream || target.kind == files::Target::Kind::kSocket;
}

}  // namespace

// Reads pieces of up to 64 KiB until end of file, applying the limits after each one. On failure
// bytes may still hold what was read before it.
std::optional<ReadFailure> ReadFile(const std::string& path, const ReadLimits& limits, std::vector<std::uint8_t>& bytes,
                                    std::uint64_t* total) {
  bytes.clear();
  if (total) *total = 0;
  bool stdinput = path == "-";
  int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadFailure{"cannot read " + path + ": " + Reason()};
  // The failure is built before this closes fd, so its reason comes from the errno of the call
  // that failed. Standard input was not opened here and stays open.
  auto finish = [&](std::optional<ReadFailure> result) {
    if (!stdinput) ::close(fd);
    return result;
  };
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return finish(ReadFailure{"cannot read " + path + ": it is a directory"});
    // A regular file tells its size, so one over the limit fails before anything is read, with
    // total still 0. With keepTail the loop alone applies the limit.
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
    // seen also counts bytes already dropped from the tail window, so mostBytes bounds the reading
    // itself and not just the memory.
    if (seen > limits.mostBytes) return finish(ReadFailure{"", true});
    std::size_t from = bytes.size();
    // With keepTail 100,000, 196,608 bytes held and 65,536 new ones, the sum of 262,144 passes
    // 200,000: 162,144 bytes are dropped, and the 34,464 left plus the new piece make exactly
    // 100,000.
    if (limits.keepTail > 0 && bytes.size() + static_cast<std::size_t>(n) > 2 * limits.keepTail) {
      // Keep the window at most twice the tail, so that moving it costs little.
      std::size_t drop = bytes.size() + static_cast<std::size_t>(n) - limits.keepTail;
      // When the piece alone is longer than keepTail, the sum asks for more than is held; all of
      // it goes, and the trim after the loop cuts the rest.
      drop = std::min(drop, bytes.size());
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(drop));
      // The erase shifted the kept bytes, so the start of the new ones that check is given must be
      // taken again.
      from = bytes.size();
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (limits.check) {
      if (Error why = limits.check(bytes, from)) return finish(ReadFailure{*why, true});
    }
  }
  // The window may end with up to twice keepTail, or one long piece, so the exact tail is cut
  // here.
  if (limits.keepTail > 0 && bytes.size() > limits.keepTail) {
    bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(limits.keepTail));
  }
  return finish(std::nullopt);
}

// Compares device and inode, so two hard links or a symbolic link and its target count as the same
// file. A path that stat cannot reach gives false.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copying is deleted, so a vector of outputs relies on this move when it grows. prepared_, target_
// and output_ travel together, so that an output already prepared can still be committed.
PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : path_(std::move(other.path_)),
      bytes_(std::move(other.bytes_)),
      mode_(other.mode_),
      standardOutput_(other.standardOutput_),
      prepared_(other.prepared_),
      target_(std::move(other.target_)),
      output_(std::move(other.output_)) {}

// target_ is filled in by Examine during Prepare; when its path differs from the one given, the
// message shows both.
Error PendingOutput::Failed(const std::string& why) const {
  std::string shown = path_;
  if (!target_.path.empty() && target_.path != path_) shown += " (a link to " + target_.path + ")";
  return "cannot write " + shown + ": " + why;
}

// The step that failed picks the wording, since one errno value means different things at
// different steps; other steps give the system's reason alone.
Error PendingOutput::Failed(const files::Failure& failure) const {
  const std::string reason = std::strerror(failure.error);
  switch (failure.step) {
    case files::Step::kFollowingLinks:
      return Failed(failure.error == ELOOP ? std::string("too many levels of symbolic links") : reason);
    case files::Step::kNoFileName: return Failed("no file name");
    case files::Step::kDirectory: return Failed("it is a directory");
    case files::Step::kBlockDevice: return Failed("it is a block device; write to a file and copy that instead");
    case files::Step::kCreatingBeside: {
      const std::string where = files::DirectoryOf(target_.path);
      if (failure.error == ENOENT) return Failed("its directory " + where + " does not exist");
      // The file is replaced whole, so its directory must take a new file.
      return Failed("cannot create a file in " + where + " to replace it with: " + reason);
    }
    case files::Step::kKeepingOwner: return Failed("cannot keep its owner: " + reason);
    case files::Step::kConnecting:
      return Failed(failure.error == ENAMETOOLONG ? std::string("the socket's path is too long") : reason);
    default: return Failed(reason);
  }
}

// Must succeed before Commit. Standard output, streams and sockets get no bytes here; for a file
// to replace, the bytes are written and finished, so that Commit has little left that can fail.
Error PendingOutput::Prepare() {
  if (path_ != "-") {
    if (std::optional<files::Failure> failure = files::Examine(path_, kOutputPolicy, target_)) return Failed(*failure);
    if (!IsStraight(target_)) {
      if (std::optional<files::Failure> failure = output_.Open(target_, kOutputPolicy, mode_)) return Failed(*failure);
      // The error number is kept in a local, so the clean-up in Discard cannot change the reason
      // reported.
      if (const int error = files::WriteAll(output_.Descriptor(), bytes_.data(), bytes_.size()); error != 0) {
        Discard();
        return Failed(std::strerror(error));
      }
      if (std::optional<files::Failure> failure = output_.Finish()) return Failed(*failure);
    }
  }
  prepared_ = true;
  return std::nullopt;
}

// A device, a FIFO or a socket: opened only now, and written to.
Error PendingOutput::CommitStraight() {
  if (std::optional<files::Failure> failure = output_.Open(target_, kOutputPolicy, mode_)) return Failed(*failure);
  if (const int error = files::WriteAll(output_.Descriptor(), bytes_.data(), bytes_.size()); error != 0) {
    Discard();
    return Failed(std::strerror(error));
  }
  if (std::optional<files::Failure> failure = output_.Commit()) return Failed(*failure);
  return std::nullopt;
}

Error PendingOutput::Commit() {
  if (!prepared_) return Failed("not prepared");
  if (path_ == "-") {
    if (standardOutput_) {
      standardOutput_->write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
      // Flushing before the test brings out a write error that the stream's buffer would otherwise
      // hide until later.
      standardOutput_->flush();
      if (!*standardOutput_) return std::string("cannot write standard output");
    } else if (const int error = files::WriteAll(STDOUT_FILENO, bytes_.data(), bytes_.size()); error != 0) {
      return "cannot write standard output: " + std::string(std::strerror(error));
    }
    return std::nullopt;
  }
  if (IsStraight(target_)) return CommitStraight();
  if (std::optional<files::Failure> failure = output_.Commit()) return Failed(*failure);
  return std::nullopt;
}

// The result is dropped because the callers in this file already have a failure to report.
void PendingOutput::Discard() { (void)output_.Abandon(); }

bool WriteOutputs(std::vector<PendingOutput>& outputs, std::ostream& err, const std::function<bool()>& readerGone) {
  for (PendingOutput& o : outputs) {
    if (Error e = o.Prepare()) {
      err << "lectern-bind: " << *e << '\n';
      return false;  // the destructors remove the temporary files already written
    }
  }
  for (PendingOutput& o : outputs) {
    if (Error e = o.Commit()) {
      // readerGone is asked only about standard output. It silences the message, but the result is
      // still false and the outputs after this one are not committed.
      if (!(o.ToStandardOutput() && readerGone && readerGone())) err << "lectern-bind: " << *e << '\n';
      return false;
    }
  }
  return true;
}

}  // namespace lectern::bind
