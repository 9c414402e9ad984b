// Program lookup: turns a launch line's program name into a file to run, picks the swap
// file's name, and runs the program, swapped out through three hooks when it can and
// directly otherwise. It knows nothing of the swap engine: the hooks are set by whoever
// connects the two.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/process.h"
#include "pc/program_exec.h"
#include "text/short_string.h"

namespace lectern {

// The swap engine's operations as the lookup sees them.
struct SwapHooks {
  std::function<bool(std::uint32_t heapTop, std::string_view swapPath)> prepare;
  std::function<std::uint16_t(std::string_view programPath, std::string_view commandLine)> run;
  std::function<void()> release;
};

// A swap file left behind is stale when its day of the month is below yesterday's, or
// its month below last month (each compared on its own, the year not at all).
bool IsStaleSwapFile(std::uint32_t stamp, LocalDate today);

class ProgramLookup {
 public:
  // The command line that DOS's load-and-execute takes, in characters. (Its path limit
  // is not kept: the program is started by its whole path, however deep it lies.)
  static constexpr std::size_t kMaxTail = 126;

  // programs may be null: nothing can be run. heapTop: the top of the viewer's heap.
  ProgramLookup(Process& process, Clock& clock, ProgramExec* programs, std::uint32_t heapTop)
      : process_(process), clock_(clock), programs_(programs), heapTop_(heapTop) {}

  // Finds the program, runs it, leaves the outcome in RunResult: 0 it ran, 2 not found,
  // 8 not enough memory, 1 the swap-out failed, 13 a character of the name or the
  // parameters that the locale cannot hold, else another DOS error. Name and parameters
  // are code page 437, as the launch line has them.
  void RunProgram(const ShortString& name, const ShortString& parameters, bool noSwap);
  // Runs the program without swapping the viewer out (name and parameters already in the
  // locale's encoding).
  void RunDirect(const std::string& name, const std::string& parameters);
  // The file a name (in the locale's encoding) stands for: the name itself when it exists as given, else found
  // along the current directory and PATH, ".com" then ".exe" added to a name without a
  // dot. Empty when nothing is found.
  std::string FindProgram(const std::string& name) const;
  // The swap file's path in the swap directory, its digit moved past files in use and
  // stale files erased; empty when there is no swap directory.
  std::string ChooseSwapPath();

  std::uint16_t RunResult = 0;
  std::string SwapFileName = "lcswap1.$$$";
  SwapHooks hooks;

 private:
  static constexpr std::size_t kDigit = 6;

  Process& process_;
  Clock& clock_;
  ProgramExec* programs_;
  std::uint32_t heapTop_;
};

}  // namespace lectern
