// One way for every program here to write a file without damaging what is there. For a
// target path it decides how the bytes go: into a new file beside the target that is
// renamed over it once complete, or into the target itself with its old bytes kept aside
// to be put back; straight through to a device or a FIFO; to the file a symbolic link
// names. An old file's mode, owner and group are kept. Where programs want different
// things (whether a file must stay the same file, what becomes of block devices and
// sockets, whether a FIFO's reader is waited for), the caller's policy says.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lectern::files {

// What becomes of a regular file: one that is there already, and a new one.
enum class Replacing : std::uint8_t {
  // The old text stays until Commit, and the file stays the same file. As a rule a new
  // file beside it, given its mode, owner and group, takes its place; a file with more
  // than one name (hard links), one whose owner or group a new file cannot take, or one
  // in a directory that takes no new file is written in place instead, its old bytes
  // kept aside to be put back, so that it keeps its names and owner. A new file is made
  // at its name at once. A file the caller may not write, or one without any write
  // permission bit (also for root), is refused.
  kKeepingTheFile,
  // Every file, new or old, is written beside its name and renamed into place by
  // Commit, so that nothing half-written ever stands at the name. An old file's mode is
  // kept, and its owner and group as far as the caller may give them (root gives both;
  // anyone may keep a group they are in). Its other names keep the old text. Whether
  // the file itself may be written is not asked: its directory decides.
  kWhole,
  // An old file is cut to nothing at once, as DOS does; a new one is made at its name at
  // once. A file the caller may not write, or one without any write bit, is refused.
  kTruncating,
};

enum class BlockDevices : std::uint8_t { kWrittenThrough, kRefused };
// A socket cannot be opened as a file. A policy without a way to connect to one refuses
// it (ENXIO, as an open answers); ConnectToSocket is the one for a UNIX stream socket. A
// function rather than a choice, so that a program that refuses sockets (the web page)
// carries no socket code.
using SocketConnector = int (*)(const std::string& path);
// Whether the open of a FIFO (or a device) waits for the other end: not awaited, a FIFO
// that nobody reads is refused at once rather than hanging an interactive program.
enum class Readers : std::uint8_t { kNotAwaited, kAwaited };

struct OutputPolicy {
  Replacing replacing = Replacing::kKeepingTheFile;
  BlockDevices blockDevices = BlockDevices::kWrittenThrough;
  SocketConnector sockets = nullptr;
  Readers readers = Readers::kNotAwaited;
};

// Where an output failed, so that a message can name the cause; error is errno's value.
enum class Step : std::uint8_t {
  kFollowingLinks,  // a link could not be read, or there were too many (ELOOP)
  kNoFileName,      // the path is empty or ends in a slash
  kLookingUp,       // what stands at the path could not be found out
  kDirectory,       // the path names a directory (EISDIR)
  kBlockDevice,     // refused by the policy
  kSocket,          // refused by the policy (ENXIO, as an open of a socket answers)
  kReadOnly,        // the file may not be written (kKeepingTheFile, kTruncating)
  kCreatingBeside,  // no new file could be made in the target's directory
  kKeepingOwner,    // root could not give the new file the old one's owner and group
  kSettingMode,
  kOpening,     // the target itself: a new file, a file to write in place, a device
  kConnecting,  // ENAMETOOLONG: the socket's path does not fit a socket address
  kSyncing,
  kClosing,
  kRenaming,
  kPuttingBack,  // a file written in place could not be given its old bytes back
};

struct Failure {
  Step step;
  int error;
};

// What a path names, found before anything is opened.
struct Target {
  enum class Kind : std::uint8_t { kMissing, kFile, kStream, kSocket };
  Kind kind = Kind::kMissing;
  // The path with the symbolic links at its end followed, however many; a link that
  // points nowhere gives the path it points to, which the output then creates. Empty
  // when the links could not be followed.
  std::string path;
  struct stat old {};  // what stands there, for kFile, kStream and kSocket
};

// Finds what path names and whether the policy lets it be written: a directory is
// refused, and so are block devices, sockets and files the caller may not write where
// the policy says so. Links are followed only where the system itself would follow them.
[[nodiscard]] std::optional<Failure> Examine(const std::string& path, const OutputPolicy& policy, Target& target);

// Connects to the UNIX stream socket at path: its descriptor, or -1 with errno set.
[[nodiscard]] int ConnectToSocket(const std::string& path);

// Writes count bytes to fd whatever the size of each write; 0, or errno's value (EIO
// when the descriptor takes nothing).
[[nodiscard]] int WriteAll(int fd, const std::uint8_t* bytes, std::size_t count);

// One output to one target, from Open to Commit or Abandon; the destructor abandons an
// output that was neither.
class SafeOutput {
 public:
  enum class Way : std::uint8_t {
    kClosed,
    kCreated,  // a file made (or, kTruncating, cut) at its name; Abandon removes it
    kBeside,   // a new file beside the target, renamed over it by Commit
    kInPlace,  // the target written from its start, its old bytes kept aside
    kStream,   // a device or a FIFO, written straight through
    kSocket,   // a connected socket
  };

  SafeOutput() = default;
  ~SafeOutput();
  SafeOutput(SafeOutput&& other) noexcept;
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  SafeOutput& operator=(SafeOutput&&) = delete;

  // Examines path and opens it; newMode is a new file's mode before the umask.
  [[nodiscard]] std::optional<Failure> Open(const std::string& path, const OutputPolicy& policy, mode_t newMode = 0666);
  // Opens a target Examine found, for callers that decide between the two.
  [[nodiscard]] std::optional<Failure> Open(const Target& target, const OutputPolicy& policy, mode_t newMode = 0666);

  // Where the bytes go while the output is open, -1 once it is finished or closed.
  int Descriptor() const { return fd_; }
  Way way() const { return way_; }
  // Whether the output is a file on the disk, not a device, FIFO or socket.
  bool WritesAFile() const { return way_ == Way::kCreated || way_ == Way::kBeside || way_ == Way::kInPlace; }
  // The target with its links followed; it stays known after Commit.
  const std::string& Path() const { return target_; }

  // Has what was written reach the disk (a file's late errors, such as a full disk, a
  // quota or a network file system, show up only here); the output stays open.
  [[nodiscard]] std::optional<Failure> Sync();
  // Syncs and closes the descriptor. The text of kCreated and kInPlace is then final;
  // a new file beside waits for Commit. A failure settles the output as Stop does.
  [[nodiscard]] std::optional<Failure> Finish();
  // Finishes when that has not been done, then puts a new file beside in the target's
  // place. A failure leaves the target as it was (kInPlace gets its old bytes back).
  [[nodiscard]] std::optional<Failure> Commit();
  // Ends an output after a failed write: the target as it was, except that a file made
  // new (kCreated) keeps what reached it.
  void Stop();
  // Undoes what the open did: a file made new is removed, a new file beside is removed,
  // a file written in place gets its old bytes back; a device or socket is closed. After
  // Finish only a new file beside is left to undo.
  [[nodiscard]] std::optional<Failure> Abandon();

 private:
  std::optional<Failure> OpenFile(const Target& target, const OutputPolicy& policy, mode_t newMode);
  int OpenBesideKeeping(const Target& target);
  std::optional<Failure> OpenBesideWhole(const Target& target, mode_t newMode);
  int OpenInPlace(const std::string& path);
  std::optional<Failure> PutOldBytesBack();
  void CloseDescriptor();
  void Clear();

  Way way_ = Way::kClosed;
  int fd_ = -1;
  std::string target_;
  std::string temporary_;               // the new file beside, for kBeside
  std::vector<std::uint8_t> oldBytes_;  // what a file written in place held
};

}  // namespace lectern::files
