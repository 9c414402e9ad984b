// The printer device "LPT1": a ready test, then one job at a time taking raw bytes.
// On this system the bytes go to a file or device, or to a print command such as the
// spooler's `lp -o raw`; tests capture them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
  // Ends the job: what was written goes out, a print command is waited for.
  virtual void CloseJob() = 0;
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
// reading cannot end the viewer.
class PosixPrinter final : public PrinterPort {
 public:
  PosixPrinter(PrinterDestination destination, std::string searchPath);
  ~PosixPrinter() override;
  PosixPrinter(const PosixPrinter&) = delete;
  PosixPrinter& operator=(const PosixPrinter&) = delete;

  bool Ready() override;
  bool OpenJob() override;
  void Write(std::string_view bytes) override;
  void CloseJob() override;

 private:
  void Flush();

  PrinterDestination destination_;
  std::string searchPath_;
  int fd_ = -1;
  pid_t child_ = -1;
  std::string pending_;
};

// A printer for tests: keeps every job's bytes.
class CapturedPrinter final : public PrinterPort {
 public:
  bool Ready() override { return ready; }
  bool OpenJob() override;
  void Write(std::string_view bytes) override;
  void CloseJob() override { open = false; }

  // All bytes of the last job (or of the one in progress).
  const std::string& Bytes() const { return jobs.empty() ? empty_ : jobs.back(); }

  bool ready = true;
  bool opens = true;  // false: OpenJob fails although Ready said yes
  bool open = false;
  std::vector<std::string> jobs;

 private:
  std::string empty_;
};

}  // namespace lectern
