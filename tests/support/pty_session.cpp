// The pseudo-terminal session.
#include "support/pty_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "text/utf8.h"

// Runs a child program on a pseudo-terminal and feeds what it writes to a libvterm screen that the
// caller can question. A constructor opens that screen first, then starts the child by fork or by
// posix_spawn, and leaves the master side non-blocking. Output is taken in by ReadOnce alone, and
// the waiting methods reach it by polling, so the screen, the cursor and the byte count stand
// still between such calls. Once the child has been reaped its wait status is kept, which also
// stops later signals to its process id.
extern char** environ;

namespace lectern::testing {

namespace {

// Milliseconds on the steady clock, so a change of the system time cannot stretch or cut a
// deadline.
std::uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The environment of a session's program: this process's, with the terminal named and a
// UTF-8 locale, no colour, line or column settings of its own, then the options' changes
// (an empty value unsets). As "name=value" entries.
std::vector<std::string> SessionEnvironment(const PtyOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t equals = entry.find('=');
    // Split at the first '=', so a value may hold more of them: "A=b=c" gives name "A" and value
    // "b=c".
    if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  env["TERM"] = options.term;
  env["LC_ALL"] = "C.UTF-8";
  for (const char* name : {"NO_COLOR", "LINES", "COLUMNS"}) env.erase(name);
  // Applied last, so an option wins over the settings above: a test can name another LC_ALL, or
  // put NO_COLOR or COLUMNS back.
  for (const auto& [name, value] : options.env) {
    if (value.empty())
      env.erase(name);
    else
      env[name] = value;
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

winsize WindowSize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  return size;
}

// One number for any colour: -1 for the default, the index for a palette colour, and 1000 plus the
// packed RGB value for a direct one, which keeps it clear of the indexes. Red 1, green 2, blue 3
// packs to 66051 and gives 67051. The default is tested first because such a colour also carries
// an index or RGB value.
int PaletteIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return 1000 + (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // posix_spawn has no attribute for a resource limit, so a file size limit takes the fork path
  // even when spawn is asked for.
  if (options.spawn && !options.fileSizeLimit) {
    Spawn(program, argv, options);
    return;
  }
  Start(options, [&] {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // Ignored signals stay ignored across exec, so each is put back. SIGKILL and SIGSTOP cannot be
    // changed.
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    // The mask of blocked signals is inherited through exec too; an empty one unblocks whatever
    // the test process had blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    closefrom(STDERR_FILENO + 1);
    execv(program.c_str(), raw.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be written twice; 127 is the shell's code for
    // a command not found.
    _exit(127);
  });
}

PtySession::PtySession(const std::function<int()>& body, const PtyOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  // noexcept: an exception out of body ends the child through std::terminate instead
  // of unwinding into the test framework's copy in the child.
  Start(options, [&]() noexcept { _exit(body()); });
}

// Needs rows_ and columns_ set, and comes before the child starts so that its first output has a
// screen to go to. libvterm keeps the pointers to callbacks_ and to this object, so the session
// must stay at one address.
void PtySession::OpenScreen(const PtyOptions& options) {
  latin1_ = options.latin1;
  emulate_ = options.emulate;
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Without this libvterm keeps no separate alternate buffer, and a full-screen program would draw
  // over the normal screen.
  vterm_screen_enable_altscreen(screen_, 1);
  callbacks_.settermprop = &PtySession::OnTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);
}

void PtySession::Start(const PtyOptions& options, const std::function<void()>& child) {
  OpenScreen(options);

  // Built before the fork, so the child only has to install it.
  std::vector<std::string> env = SessionEnvironment(options);
  winsize size = WindowSize(rows_, columns_);
  started_ = Clock::now();
  // The child gets the slave side as descriptors 0, 1 and 2 and as its controlling terminal. On
  // failure pid_ is -1, which Started() reports.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    clearenv();
    // putenv keeps the pointer and not a copy; env stays alive here for as long as child() runs.
    for (std::string& entry : env) putenv(entry.data());
    if (options.fileSizeLimit) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      // Only the soft limit is lowered; the hard one is read first and passed back as it was.
      limit.rlim_cur = *options.fileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    child();
    _exit(127);
  }
  // Non-blocking, so that ReadOnce and Send come back at once and the deadlines are kept by poll
  // and the clock.
  if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void PtySession::Spawn(const std::string& program, const std::vector<std::string>& argv, const PtyOptions& options) {
  OpenScreen(options);

  std::vector<std::string> entries = SessionEnvironment(options);
  std::vector<char*> envp, args;
  // These are pointers into the strings, so entries and argvCopy must stay unchanged until
  // posix_spawn returns.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (std::string& arg : argvCopy) args.push_back(arg.data());
  args.push_back(nullptr);

  winsize size = WindowSize(rows_, columns_);
  int slave = -1;
  char slaveName[256] = {};
  if (openpty(&master_, &slave, slaveName, nullptr, &size) != 0) return;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The child opens the slave by name instead: only an open made after its setsid can give it a
  // controlling terminal. Spawn attributes take effect before the file actions, which gives that
  // order.
  close(slave);
  // A session of its own, whose first terminal opened becomes its controlling one, as
  // forkpty's child has; descriptors 0, 1 and 2 only; every signal at its default.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slaveName, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The signal sets above count only with their flags named here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  started_ = Clock::now();
  pid_t pid = -1;
  // posix_spawn returns an error number and not -1; pid_ is set only on success, so a failed start
  // leaves Started() false.
  if (posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  // A child already reaped by WaitExit is left alone, since its process id may by now belong to
  // another process.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the killed child, so that no zombie outlives the session.
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (vterm_) vterm_free(vterm_);
}

int PtySession::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
  return 1;
}

// Writes may be partial, so done tracks what went through. It gives up silently after two seconds,
// or at once on an error other than a full buffer or an interruption.
void PtySession::Send(std::string_view bytes) {
  std::size_t done = 0;
  const std::uint64_t end = NowMs() + 2000;
  while (done < bytes.size() && NowMs() < end) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      return;
    else
      Pump(5);  // the program is not reading: drain its output so it can go on
  }
}

void PtySession::Signal(int sig) {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

void PtySession::HangUp() {
  if (master_ >= 0) close(master_);
  // Marks the side as closed: Pump then merely sleeps, ReadBurst and PumpSome return at once, and
  // the destructor does not close it again.
  master_ = -1;
}

std::size_t PtySession::ReadOnce() {
  char buffer[65536];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  // End of output, nothing there yet and a read error all count as 0; on Linux a read fails with
  // EIO once the slave side is closed.
  if (n <= 0) return 0;
  lastRead_ = Clock::now();
  const std::size_t count = static_cast<std::size_t>(n);
  output_.append(buffer, count);
  if (!emulate_) return count;  // counted and timed only
  if (latin1_) {
    // Each byte is the character of that number; the emulator reads UTF-8.
    std::string text;
    // Byte 0xE9, for one, becomes the two bytes 0xC3 0xA9.
    for (std::size_t i = 0; i < count; ++i) AppendUtf8(text, static_cast<unsigned char>(buffer[i]));
    vterm_input_write(vterm_, text.data(), text.size());
  } else {
    vterm_input_write(vterm_, buffer, count);
  }
  return count;
}

void PtySession::Pump(int ms) {
  if (master_ < 0) {
    // Still takes its time without a terminal, so the loops that call it do not spin while they
    // wait for the child to end.
    usleep(static_cast<useconds_t>(ms > 0 ? ms : 0) * 1000);
    return;
  }
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(ms > 0 ? ms : 0);
  for (;;) {
    const std::uint64_t now = NowMs();
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, now < end ? static_cast<int>(end - now) : 0);
    // Goes round without looking at the clock, so what has already arrived is drained even past
    // the deadline; Pump(0) reads what is there.
    if (ready > 0 && (p.revents & POLLIN) && ReadOnce() > 0) continue;
    if (NowMs() >= end) return;
    // The other side has closed (the program ended): poll no longer waits.
    if (ready > 0) usleep(1000);
  }
}

Burst PtySession::ReadBurst(int firstWaitMs, int quietMs, int timeoutMs) {
  using std::chrono::milliseconds;
  Burst burst;
  if (master_ < 0) return burst;
  const Clock::time_point begun = Clock::now();
  const Clock::time_point firstBy = begun + milliseconds(firstWaitMs), end = begun + milliseconds(timeoutMs);
  for (;;) {
    // Before the first byte the mark is firstBy, afterwards the last read plus quietMs, and never
    // later than end. With 1000, 50 and 2000 ms, a read at 300 sets the mark to 350, and another
    // at 340 moves it to 390.
    const Clock::time_point by = std::min(burst.bytes ? burst.last + milliseconds(quietMs) : firstBy, end);
    const Clock::time_point now = Clock::now();
    if (now >= by) return burst;
    // Rounded up, so that the wait never ends just short of its mark and spins.
    const auto waitMs = std::chrono::ceil<milliseconds>(by - now).count();
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(waitMs));
    if (ready <= 0) continue;                 // the mark has passed (or a signal came): the test above tells
    if (!(p.revents & POLLIN)) return burst;  // hung up: nothing more will come
    const std::size_t n = ReadOnce();
    if (n == 0) return burst;  // the program has ended and its side has closed
    burst.bytes += n;
    burst.last = lastRead_;
  }
}

bool PtySession::PumpSome(int ms) {
  if (master_ < 0) return false;
  bool got = false;
  // Only the first poll waits; the later ones take what is already there, so the call returns as
  // soon as the input is drained.
  for (int wait = ms;; wait = 0) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) return got;
    if (ReadOnce() == 0) return got;
    got = true;
  }
}

bool PtySession::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  for (;;) {
    // Tested before the deadline, so a zero timeout still gets one test and the last Pump's output
    // is still looked at.
    if (condition()) return true;
    if (NowMs() >= end) return false;
    Pump(10);
  }
}

bool PtySession::WaitForText(int row, const std::string& text, int timeoutMs) {
  return WaitFor([&] { return RowText(row).find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::WaitForTextAnywhere(const std::string& text, int timeoutMs) {
  // Rows are joined by '\n' with their trailing blanks kept, so a text that wraps onto the next
  // row is not found.
  return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::WaitForRows(int first, const std::vector<std::string>& texts, int timeoutMs) {
  return WaitFor(
      [&] {
        for (std::size_t i = 0; i < texts.size(); ++i)
          if (Trimmed(RowText(first + static_cast<int>(i))) != texts[i]) return false;
        return true;
      },
      timeoutMs);
}

bool PtySession::WaitQuiet(int quietMs, int timeoutMs) {
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  std::size_t seen = output_.size();
  // The quiet time runs from the call itself, so a program that has yet to write its first byte
  // counts as quiet after quietMs.
  std::uint64_t lastChange = NowMs();
  while (NowMs() < end) {
    Pump(10);
    if (output_.size() != seen) {
      seen = output_.size();
      lastChange = NowMs();
    } else if (NowMs() - lastChange >= static_cast<std::uint64_t>(quietMs)) {
      return true;
    }
  }
  return false;
}

std::optional<int> PtySession::WaitExit(int timeoutMs) {
  // A child can be waited for only once, so the first result is kept and given again.
  if (status_) return status_;
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      Pump(20);  // what it wrote last
      return status_;
    }
    if (NowMs() >= end) return std::nullopt;
    // Keeps reading while it waits: a program blocked on a full terminal buffer would never reach
    // its end.
    Pump(10);
  }
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

std::string PtySession::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= columns_; ++col) {
    const VTermScreenCell cell = Cell(row, col);
    if (cell.width == 0) continue;  // the right half of a wide character
    // An empty cell holds no character; a blank keeps the columns after it in place. A filled one
    // may hold a base character and its combining marks, ended by a zero unless the array is full.
    if (cell.chars[0] == 0)
      text += ' ';
    else
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

void PtySession::Resize(int rows, int columns) {
  // RowText and ScreenText walk these two, so they must change together with the emulator's size.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += RowText(row) + "\n";
  return text;
}

VTermScreenCell PtySession::Cell(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return cell;
}

CellColours PtySession::Colours(int row, int col) const {
  const VTermScreenCell cell = Cell(row, col);
  return {PaletteIndex(cell.fg, true), PaletteIndex(cell.bg, false)};
}

bool PtySession::EchoAndLineMode() const {
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) return false;
  // All three must be on: echo, line editing and the keys that raise signals. A terminal that
  // cannot be asked, as after HangUp, gives false.
  return (modes.c_lflag & ECHO) && (modes.c_lflag & ICANON) && (modes.c_lflag & ISIG);
}

// The map returned fits PtyOptions::env, where its LC_ALL replaces the UTF-8 default.
std::map<std::string, std::string> Latin1Locale(const std::string& dir, std::string& error) {
  const std::string name = "en_US.ISO-8859-1";
  const std::string made = dir + "/" + name;
  const std::string command =
      "localedef --no-archive -i en_US -f ISO-8859-1 '" + made + "' > '" + dir + "/localedef.log' 2>&1";
  // The compiled file is checked as well as the exit status, since LOCPATH is of use only if the
  // locale can be read there.
  if (std::system(command.c_str()) == 0 && access((made + "/LC_CTYPE").c_str(), R_OK) == 0)
    return {{"LOCPATH", dir}, {"LC_ALL", name}};
  std::string log;
  {
    std::ifstream in(dir + "/localedef.log");
    // Only the first line of the log goes into the error text.
    std::getline(in, log);
  }
  for (const char* installed : {"en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1",
                                "en_GB.ISO-8859-1", "en_US", "de_DE"}) {
    if (locale_t locale = newlocale(LC_CTYPE_MASK, installed, static_cast<locale_t>(0))) {
      // The name alone does not tell the encoding, above all for "en_US" and "de_DE", so the
      // locale is asked for its character set. The comparison comes before freelocale because the
      // string belongs to the locale.
      const bool latin1 = std::strcmp(nl_langinfo_l(CODESET, locale), "ISO-8859-1") == 0;
      freelocale(locale);
      if (latin1) return {{"LC_ALL", installed}};
    }
  }
  error = "no Latin-1 locale: localedef failed (" + log +
          ") and none is installed; the locales package provides what localedef needs";
  return {};
}
pid_t PtySession::ForegroundGroup() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

std::string Trimmed(std::string_view row) {
  while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
  return std::string(row);
}

}  // namespace lectern::testing
