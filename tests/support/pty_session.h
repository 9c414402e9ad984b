// A program run in a pseudo-terminal and read back through libvterm, the way a
// user's terminal would show it: for the end-to-end tests, and for the benchmarks that
// time a program's screens or count the bytes it sends. Every wait has a deadline; the
// child is killed when the session ends, whatever state it is in.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lectern::testing {

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";
  std::map<std::string, std::string> env;  // added to (or, with an empty value, taken from) the environment
  // The terminal shows the program's bytes as Latin-1 characters, as a terminal set to
  // ISO 8859-1 does, instead of decoding UTF-8.
  bool latin1 = false;
  // RLIMIT_FSIZE for the program (ulimit -f), in bytes; unset: the test's own.
  std::optional<rlim_t> fileSizeLimit;
  // false: the output is collected, counted and timed but not shown, and the screen
  // stays blank. For the benchmarks that only count or time bytes, so that no emulator
  // work comes between two reads.
  bool emulate = true;
  // The program started by posix_spawn, in the test process's memory until it runs,
  // instead of from a fork of the whole test process: for the benchmark that times a
  // start, which then counts the program's start and not the copy of its harness that a
  // fork makes and the exec throws away. Not with fileSizeLimit, nor a body to run. The
  // two realtime signals that glibc keeps for itself reach the program ignored, which a
  // glibc program sets again at its start.
  bool spawn = false;
};

// A Latin-1 locale for the program in a session: made with localedef in dir (so the
// machine need not have one installed), else one the machine has. The environment that
// selects it; empty, with the reason in error, when there is none to be had.
std::map<std::string, std::string> Latin1Locale(const std::string& dir, std::string& error);

// The colours of one cell: ANSI palette indexes, -1 for the terminal's default.
struct CellColours {
  int foreground = -1;
  int background = -1;
  friend bool operator==(const CellColours&, const CellColours&) = default;
};

// A stretch of output read in one go (see PtySession::ReadBurst).
struct Burst {
  std::size_t bytes = 0;                       // none: nothing came
  std::chrono::steady_clock::time_point last;  // when its last byte was read
};

class PtySession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts program with args in a new pseudo-terminal; Started() tells whether it did.
  // It starts as from a fresh terminal: descriptors 0, 1 and 2 only, every signal at its
  // default and none blocked, whatever the test process has.
  PtySession(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options = {});
  // Runs body in a forked child on the pseudo-terminal instead; its result is the
  // child's exit code.
  PtySession(const std::function<int()>& body, const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // When the program was started: the moment before the fork (or the spawn).
  Clock::time_point StartTime() const { return started_; }

  void Send(std::string_view bytes);
  // Resizes the terminal window: the emulator's screen and the pseudo-terminal's size,
  // which sends the program SIGWINCH.
  void Resize(int rows, int columns);
  void Signal(int sig);
  // Closes the terminal's master side, as when a terminal window is closed.
  void HangUp();

  // Reads what the program writes for up to ms milliseconds.
  void Pump(int ms);
  // Waits up to ms milliseconds for output and reads what has come: whether anything
  // had. For timing, where each screen should be looked at as soon as it arrives.
  bool PumpSome(int ms);
  // Reads one burst of output, as a benchmark times a screen: waits up to firstWaitMs for
  // its first byte, then reads until quietMs pass with no byte after the last one, for
  // timeoutMs at most in all. The time is taken as each read returns, before anything
  // else is done with the bytes.
  Burst ReadBurst(int firstWaitMs, int quietMs, int timeoutMs);
  // Reads until condition holds (true) or the deadline passes (false).
  bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
  bool WaitForText(int row, const std::string& text, int timeoutMs = 5000);
  bool WaitForTextAnywhere(const std::string& text, int timeoutMs = 5000);
  // Reads until rows first.. show exactly the given texts (trailing blanks ignored).
  // The whole screen is compared at once, so a half-drawn update never passes.
  bool WaitForRows(int first, const std::vector<std::string>& texts, int timeoutMs = 5000);
  // Reads until the program has written nothing for quietMs (or the deadline passes).
  bool WaitQuiet(int quietMs, int timeoutMs = 5000);
  // Waits for the program to end; its wait status, or nullopt after the deadline.
  std::optional<int> WaitExit(int timeoutMs = 5000);

  // The screen as shown: a row's text (1-based, UTF-8, trailing blanks kept) and a
  // cell's colours and attributes.
  std::string RowText(int row) const;
  std::string ScreenText() const;
  CellColours Colours(int row, int col) const;
  VTermScreenCell Cell(int row, int col) const;
  // The row and column the cursor stands in, 1-based.
  int CursorRow() const;
  int CursorColumn() const;

  // What the terminal was told: the alternate screen on, the cursor shown.
  bool AltScreen() const { return altScreen_; }
  bool CursorVisible() const { return cursorVisible_; }
  // Everything the program wrote, and the count so far (to measure one step).
  const std::string& Output() const { return output_; }
  std::size_t BytesSoFar() const { return output_.size(); }
  // The terminal modes the program left the pseudo-terminal in.
  bool EchoAndLineMode() const;
  // The process group in the terminal's foreground (-1 when it cannot be told).
  pid_t ForegroundGroup() const;

 private:
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  // The emulated screen that the program's output is read into.
  void OpenScreen(const PtyOptions& options);
  void Start(const PtyOptions& options, const std::function<void()>& child);
  void Spawn(const std::string& program, const std::vector<std::string>& argv, const PtyOptions& options);
  // One read of what has arrived: collected, and shown unless the session only counts.
  // The bytes read; 0 at the end of the output (or when nothing was there).
  std::size_t ReadOnce();

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int rows_, columns_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool latin1_ = false;
  bool emulate_ = true;
  Clock::time_point started_{};
  Clock::time_point lastRead_{};  // when the last read that brought bytes returned
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  std::string output_;
};

// A screen row's text without the blanks that end it.
std::string Trimmed(std::string_view row);

}  // namespace lectern::testing
