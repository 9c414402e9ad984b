// The printer of the POSIX host: the bytes go to a file or device, or to a print command
// such as the spooler's `lp -o raw`, as the setting LECTERN_PRINTER says.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/printer_port.h"

namespace lectern {

// Where a print goes, read from the setting LECTERN_PRINTER: a path (bytes appended), or
// "|command args" (one run of the command per job, the bytes on its standard input,
// started directly, never through a shell). Without the setting: `lp -o raw` when lp
// is on the search path, else no printer at all.
struct PrinterDestination {
  enum class Kind : std::uint8_t { kNone, kPath, kCommand };
  Kind kind = Kind::kNone;
  std::string path;               // kPath
  std::vector<std::string> argv;  // kCommand: program and its arguments

  // setting: the value of LECTERN_PRINTER, empty when unset; searchPath: PATH.
  static PrinterDestination FromSetting(std::string_view setting, std::string_view searchPath);
};

// The program found along a ':'-separated search path (or the name itself when it holds
// a '/'), when it is an executable file; empty otherwise. The current directory is not
// looked in: a file named lp that happens to lie there must not receive the prints.
std::string FindProgram(std::string_view name, std::string_view searchPath);

// The real printer over POSIX. Ignores SIGPIPE, so that a print command that stops
// reading cannot end the viewer. A print command runs in a process group of its own, so
// that giving it up stops whatever it started too (a shell's pipeline into a spooler).
class PosixPrinter final : public PrinterPort {
 public:
  PosixPrinter(PrinterDestination destination, std::string searchPath);
  // The destination that setting (LECTERN_PRINTER's value, empty when unset) names,
  // decided again as each print begins rather than once at start-up: without a setting
  // that means looking along the whole search path for lp, which the first screen need
  // not wait for, and an lp installed meanwhile is used.
  struct Setting {
    std::string value;
  };
  PosixPrinter(Setting setting, std::string searchPath);
  ~PosixPrinter() override;
  PosixPrinter(const PosixPrinter&) = delete;
  PosixPrinter& operator=(const PosixPrinter&) = delete;

  bool Ready() override;
  bool OpenJob() override;
  void Write(std::string_view bytes) override;
  void HandOn() override;
  void EndInput() override;
  bool Running() override;
  void Cancel() override;
  bool CloseJob() override;

 private:
  void WritePending();
  void CloseInput();
  bool CommandEnded(bool wait);
  void Decide();

  PrinterDestination destination_;
  std::optional<std::string> setting_;  // decided at each print when set
  std::string searchPath_;
  int fd_ = -1;
  // The pipe's reading end, kept while the command runs: once it has ended, what is
  // left in the pipe is what it never read.
  int readEnd_ = -1;
  pid_t child_ = -1;
  std::string pending_;
  bool writeFailed_ = false;    // some bytes of this job did not go out
  bool closedWell_ = true;      // the job's file or pipe closed without an error
  bool command_ = false;        // the job went to a print command
  bool reaped_ = false;         // the command has ended, with status_ (when waited_)
  bool waited_ = false;         // status_ is the command's own
  bool inputEnded_ = false;     // the job's text is all written; what is pending follows
  std::size_t flushAt_ = 4096;  // pending_ is written out once it holds this much
  int status_ = 0;
};

}  // namespace lectern
