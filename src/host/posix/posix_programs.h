// Program execution and the swap files of the POSIX host: programs started with
// posix_spawn (never through a shell), swap files in a directory private to the user.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/program_exec.h"

struct termios;

namespace lectern {

class TerminalGuard;

// The real services over POSIX.
class PosixPrograms : public ProgramExec {
 public:
  // base: where the private swap directory is made; empty: $XDG_RUNTIME_DIR, else
  // $TMPDIR, else /tmp. guard (may be null): Ctrl-C and Ctrl-\ are left to the child
  // while it runs, an ending signal that comes meanwhile is handed on to it before the
  // viewer ends, and a swap file still open is removed even after a crash.
  // terminal (-1: none): the controlling terminal the program gets as a job of its own,
  // as a shell starts one: its own process group in the foreground. When it is stopped
  // (Ctrl-Z) the viewer takes the terminal back in the modes it handed over and stops
  // too; continued, it gives the program the terminal in the program's modes again.
  explicit PosixPrograms(std::string base = {}, TerminalGuard* guard = nullptr, int terminal = -1);
  ~PosixPrograms() override;
  PosixPrograms(const PosixPrograms&) = delete;
  PosixPrograms& operator=(const PosixPrograms&) = delete;

  std::string SwapDirectory() override;
  std::optional<std::uint32_t> FindFirst(const std::string& path) override;
  int Erase(const std::string& path) override;
  std::int64_t FreeSpace(const std::string& path) override;
  int CreateSwapFile(const std::string& path, int& handle) override;
  int Rewind(int handle) override;
  int Write(int handle, const std::uint8_t* data, std::size_t count, std::size_t& written) override;
  int Read(int handle, std::uint8_t* data, std::size_t count, std::size_t& got) override;
  int Commit(int handle) override;
  int Close(int handle) override;
  int Run(const std::string& path, const std::string& tail) override;

 private:
  static void RemoveOpenSwapFile(void* self) noexcept;
  // Waits for the started program to end, following it through stops and handing on an
  // ending signal. jobControl: it is a job of its own in the terminal's foreground, and
  // handedOver (may be null) the terminal's modes it was started with.
  void WaitFor(pid_t pid, bool jobControl, const termios* handedOver);
  // An ending signal came: the program gets it, a moment to end, then SIGKILL.
  void EndProgram(pid_t pid, bool jobControl, int sig);

  std::string base_;
  TerminalGuard* guard_;
  int terminal_;
  // The swap file that exists now, for the crash handler (async-signal-safe unlink).
  char openSwapPath_[4096] = {};
};

}  // namespace lectern
