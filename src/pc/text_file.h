// Text files in the DOS manner over POSIX descriptors: a name assigned, then opened for
// reading, created or appended to; characters and line ends (13 10) written through the
// caller's buffer, lines read into counted strings; an I/O result after every operation.
// Every file the viewer writes goes through here, so that another backend (a download
// in a web page) has one place to take the bytes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/safe_output.h"
#include "pc/dos_errors.h"
#include "text/short_string.h"

namespace lectern {

// errno of a file operation as a DOS code or I/O result (program execution has its own
// mapping, DosErrorFromErrno).
[[nodiscard]] int DosFileErrorFromErrno(int error);

// How Rewrite treats a regular file that already exists.
enum class Replace : std::uint8_t {
  kInPlace,  // truncated at once, as DOS does
  // The old text is given up only when Close succeeds: Abandon, or a failure at Close,
  // leaves the file byte for byte as it was. A new file beside it takes its place, keeping
  // its mode, owner and group; a file with more than one name (hard links), one whose
  // owner or group a new file cannot take, or one in a directory that takes no new file
  // is written in place instead, with its old bytes kept aside to be put back, so that it
  // stays the same file with the same names and owner. One that cannot be read then (a
  // write-only file) is refused rather than given up.
  kWhenClosed,
};

// The last part of a name typed as a path: what follows its last slash or backslash, or
// a drive letter's colon. What a page that has only one directory makes of a path.
std::string LastNamePart(std::string_view name);

// What a host has to say about the files the viewer opens by the names its reader types.
// The web page has both hooks; elsewhere there are none (Services::files is null), and a
// name is taken as it is.
struct FileHooks {
  // Where a name that Assign is given leads: the web page keeps the reader's files in one
  // directory of their own, apart from the page's own files, so there a name means only
  // its last part.
  std::function<std::string(std::string_view name)> nameLeadsTo;
  // Whoever must know of every file the viewer has written: called with its path after
  // each Close that completed a file on the disk (not a device). The web page offers the
  // file as a download.
  std::function<void(const std::string& path)> written;
};

class TextFile {
 public:
  // hooks (may be null): the host's, for every file this object opens; they must
  // outlive it.
  explicit TextFile(const FileHooks* hooks = nullptr) : hooks_(hooks) {}
  ~TextFile();  // an open file is closed as Abandon closes it
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Binds the name (through the name hook, when there is one); the file must be closed.
  // An empty name is refused by every open.
  void Assign(std::string_view name);
  const std::string& Name() const { return name_; }

  // Whether the name stands for a file: something that is there and not a directory,
  // whether or not it may be read. Opens nothing and leaves the I/O result alone.
  [[nodiscard]] bool Exists() const;
  // Opens an existing file for reading. Directories are refused (access denied).
  void Reset();
  // Creates the file, or truncates an existing one (see Replace). A character device or
  // a FIFO is written straight through; a symbolic link is followed and its target is
  // what gets replaced. A regular file without any write permission bit is refused,
  // whoever the caller is, as DOS refuses a read-only file.
  void Rewrite(Replace replace = Replace::kInPlace);
  // Opens an existing file for writing after its last byte; a Ctrl-Z within its last
  // 128 bytes marks the end of its text, and new text starts in its place.
  void Append();

  // Output goes through buffer (size bytes, owned by the caller) from now on; a file
  // without one writes every character at once.
  void SetTextBuf(std::uint8_t* buffer, std::size_t size);

  void Write(std::uint8_t ch);
  void Write(std::string_view text);
  void WriteLn();  // 13 10
  // Reads a line without its end into line; a longer line's rest is skipped.
  void ReadLn(ShortString& line);
  [[nodiscard]] bool Eof();

  // Writes what is buffered and has it reach the disk; the file stays open, so that a
  // failure here can still be undone with Abandon.
  void Flush();
  // Writes what is buffered and closes; after a Rewrite(kWhenClosed) this is where the
  // new file takes the old one's place (flushed to the disk first, the old mode kept).
  void Close();
  // Closes and undoes what this open did to the disk: a file it created is removed, a
  // file it was to replace stays as it was (one written in place gets its old bytes
  // back), a file it appended to gets its old length and bytes back (Ctrl-Z included).
  // A device or FIFO is simply closed.
  void Abandon();
  // Deletes the named file; the file must be closed.
  void Erase();

  // The result of the last operation, cleared by taking it. After a failure further
  // operations do nothing until the result is taken, as in the run-time this mimics.
  [[nodiscard]] int IOResult();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  enum class Mode : std::uint8_t { kClosed, kInput, kOutput };
  // Who keeps an output open, and so can undo it: the safe output (a created, replaced
  // or overwritten file, a device or FIFO), or this file itself (an append to a file).
  enum class Made : std::uint8_t { kNothing, kOutput, kAppended };

  bool Begin();  // false when an earlier result has not been taken
  void Fail(int code);
  void Fail(const files::Failure& failure) { Fail(DosFileErrorFromErrno(failure.error)); }
  bool FlushBuffer();
  bool SyncToDisk();
  bool WriteAll(const std::uint8_t* bytes, std::size_t count);
  void CloseDescriptor();
  void ResetOutputState();

  const FileHooks* hooks_;
  std::string name_;
  int fd_ = -1;
  Mode mode_ = Mode::kClosed;
  Made made_ = Made::kNothing;
  int result_ = dos::kOk;

  std::uint8_t* buffer_ = nullptr;
  std::size_t bufferSize_ = 0;
  std::size_t buffered_ = 0;

  // Input: bytes read ahead.
  std::vector<std::uint8_t> in_;
  std::size_t inPos_ = 0;
  bool inEnd_ = false;

  // Output bookkeeping.
  files::SafeOutput output_;           // Made::kOutput: owns fd_
  off_t appendFrom_ = 0;               // where appended text started
  std::vector<std::uint8_t> cutTail_;  // the bytes an append cut off at a Ctrl-Z
};

}  // namespace lectern
