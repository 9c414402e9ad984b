// The printer device "LPT1": a ready test, then one job at a time taking raw bytes.
// On this system the bytes go to a file or device, or to a print command such as the
// spooler's `lp -o raw`; tests capture them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lectern {

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // The printer can take a job now.
  [[nodiscard]] virtual bool Ready() = 0;
  // Starts a job; false when the destination cannot be opened or started after all.
  [[nodiscard]] virtual bool OpenJob() = 0;
  // Bytes reach the printer unchanged. Write failures are the printer's business: the
  // caller does not hear of them.
  virtual void Write(std::string_view bytes) = 0;
  // What was written so far goes out now, as far as the destination takes it, instead of
  // waiting for the next piece: a page reaches the printer before the reader is asked
  // whether to go on, and a reader who stops there has the pages printed so far.
  virtual void HandOn() = 0;
  // Ends the job's input: what was written goes out, and a print command reads its end.
  virtual void EndInput() = 0;
  // The job's print command is still running after its input ended (a file or a device
  // never is); the caller may wait, or give up with Cancel.
  [[nodiscard]] virtual bool Running() = 0;
  // Gives the job up: what has not gone out is dropped, and a print command is stopped
  // before it reads an end of input, so that it never takes a cut-short job for a whole
  // one. Then CloseJob waits for it.
  virtual void Cancel() = 0;
  // Ends the job: what was written goes out, a print command is waited for. false when
  // the job did not reach the printer after all: a file or device refused the bytes, or
  // the print command failed (it ended with an error status or by a signal), or it ended
  // without reading all of its input (it cannot have printed what it never read).
  [[nodiscard]] virtual bool CloseJob() = 0;
};

// Where a print goes, read from the setting LECTERN_PRINTER: a path (bytes appended), or
// "|command args" (one run of the command per job, the bytes on its standard input,
// started directly, never through a shell). Without the setting: `lp -o raw` when lp
// is on the search path, else no printer at all.
struct PrinterDestination {
  enum class Kind : std::uint8_t { kNone, kPath, kCommand };
  Kind kind = Kind::kNone;
  std::string path;                // kPath
  std::vector<std::string> argv;   // kCommand: program and its arguments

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

  PrinterDestination destination_;
  std::string searchPath_;
  int fd_ = -1;
  // The pipe's reading end, kept while the command runs: once it has ended, what is
  // left in the pipe is what it never read.
  int readEnd_ = -1;
  pid_t child_ = -1;
  std::string pending_;
  bool writeFailed_ = false;  // some bytes of this job did not go out
  bool closedWell_ = true;    // the job's file or pipe closed without an error
  bool command_ = false;      // the job went to a print command
  bool reaped_ = false;       // the command has ended, with status_ (when waited_)
  bool waited_ = false;       // status_ is the command's own
  bool inputEnded_ = false;   // the job's text is all written; what is pending follows
  std::size_t flushAt_ = 4096;  // pending_ is written out once it holds this much
  int status_ = 0;
};

// A printer for tests: keeps every job's bytes.
class CapturedPrinter final : public PrinterPort {
 public:
  bool Ready() override { return ready; }
  bool OpenJob() override;
  void Write(std::string_view bytes) override;
  void HandOn() override { handedOn = Bytes().size(); }
  void EndInput() override { handedOn = Bytes().size(); }
  bool Running() override {
    if (onRunning) onRunning();
    return !cancelled && runsFor-- > 0;
  }
  void Cancel() override { cancelled = true; }
  bool CloseJob() override {
    if (open && !cancelled) handedOn = Bytes().size();
    open = false;
    return closes && !cancelled;
  }

  // All bytes of the last job (or of the one in progress).
  const std::string& Bytes() const { return jobs.empty() ? empty_ : jobs.back(); }

  bool ready = true;
  bool opens = true;   // false: OpenJob fails although Ready said yes
  bool closes = true;  // false: the job fails at its end (a print command's error)
  int runsFor = 0;     // how many looks find the print command still running
  bool cancelled = false;
  std::function<void()> onRunning;  // called at every look
  bool open = false;
  std::vector<std::string> jobs;
  std::size_t handedOn = 0;  // how much of the last job has gone out

 private:
  std::string empty_;
};

}  // namespace lectern
