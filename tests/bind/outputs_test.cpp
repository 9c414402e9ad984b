// Where lectern-bind writes: every kind of target that -o, --exe and --dump -o can name,
// and what becomes of it. Devices and FIFOs are made in the test's own directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bind/cli.h"
#include "support/test_support.h"

namespace lectern::bind {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened reads as an empty string, so a missing output shows up as a
// mismatch with the expected text and not as an error of its own.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line runs. An existing file is truncated, not replaced, and keeps its mode.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Outcome {
  int code;
  std::string out, err;
};

// Calls the command line in this process with string streams for its two outputs, so nothing is
// executed and a forked child can run it as well.
Outcome RunBind(const std::vector<std::string>& args, const std::string& self) {
  std::ostringstream out, err;
  int code = RunCli(args, self, out, err);
  return {code, out.str(), err.str()};
}

// Runs f in a child process, which sends back its exit code and message; first, when
// given, the child becomes that unprivileged user.
Outcome InChild(const std::function<Outcome()>& f, uid_t user = 0) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {-1, "", "no pipe"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // The group goes first: after setuid the child would no longer have the right to change it.
    // Status 99 marks a child that could not change user.
    if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(99);
    Outcome r = f();
    std::string message = r.err;
    std::size_t done = 0;
    // A write to a pipe may take only part of the message, so the loop goes on from where the last
    // one stopped.
    while (done < message.size()) {
      ssize_t n = ::write(pipeFds[1], message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(r.code);
  }
  ::close(pipeFds[1]);
  // The parent reads to the end of the pipe before it waits. The other way round, a message larger
  // than the pipe holds would block the child in write and the parent in waitpid.
  std::string err;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal is reported as a shell does it: SIGKILL, signal 9, gives 137. What
  // the child wrote to its out stream is not sent back, so out is empty here.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", err};
}

// What the target is left as.
enum class Left { kFileWithMode600, kLinkToFile, kFifo, kSocket, kCharDevice, kDirectory, kNothing };

struct TargetCase {
  const char* name;
  std::function<bool(const std::string& path, const std::string& dir)> make;  // false: cannot be made here
  bool ok;
  const char* message;  // in the error output when not ok
  Left left;
};

// The three writers and what each writes.
struct Writer {
  const char* name;
  // A function, because the target's path is known only once a case has made its own directory.
  std::function<std::vector<std::string>(const std::string& target)> args;
  // Read from the reference files of SetUp, so Writers() gives useful values only after it has
  // run.
  std::string expected;
};

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty dir_, Path() would name files in the root directory.
    ASSERT_FALSE(dir_.empty());
    WriteAll(Path("book.lsrc"), "@@title Book\nthe first line\n{b}the second{/b}\n");
    fs::copy_file(LECTERN_TEST_VIEWER, Path("viewer"));
    // What each writer gives for a new file, to compare the other targets with.
    ASSERT_EQ(
        Run({Path("book.lsrc"), "-o", Path("ref.img"), "--exe", Path("ref.exe"), "--viewer", Path("viewer")}).code, 0);
    // Reads the image that the run above wrote, so the two runs cannot change places.
    ASSERT_EQ(Run({"--dump", Path("ref.img"), "-o", Path("ref.txt")}).code, 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  Outcome Run(const std::vector<std::string>& args) const { return RunBind(args, dir_); }

  std::vector<Writer> Writers() const {
    return {
        {"-o",
         [this](const std::string& t) {
           return std::vector<std::string>{Path("book.lsrc"), "-o", t};
         },
         ReadAll(Path("ref.img"))},
        {"--exe",
         [this](const std::string& t) {
           return std::vector<std::string>{Path("book.lsrc"), "--exe", t, "--viewer", Path("viewer")};
         },
         ReadAll(Path("ref.exe"))},
        {"--dump -o",
         [this](const std::string& t) {
           return std::vector<std::string>{"--dump", Path("ref.img"), "-o", t};
         },
         ReadAll(Path("ref.txt"))},
    };
  }

  // Must stay declared before dir_, which is initialised from it: members are initialised in the
  // order of their declaration.
  lectern::testing::TempDirectory temp_;
  const std::string dir_ = temp_.Path();
};

// The listening socket of the socket case, which its reader accepts on.
int listener = -1;

int MakeListener(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL as well, hence >= and the size() + 1 copied below.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Once listen has succeeded, a client can connect before the reader reaches accept, so the order
  // in which writer and reader start does not matter.
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    return -1;
  }
  return listener;
}

// Major number 1 holds Linux's memory devices, where minor 3 is the null device and 7 the full
// one. mknod is given no permission bits, so chmod sets them, untouched by the umask. Making a
// device takes privilege; without it this returns false.
bool MakeDevice(const std::string& path, unsigned minor) {
  return ::mknod(path.c_str(), S_IFCHR, makedev(1, minor)) == 0 && ::chmod(path.c_str(), 0666) == 0;
}

// Each of the three writers meets each of the nine targets, 27 runs in all. A case makes its
// target, runs the writer, and then checks the exit code, what the target has become and what it
// received.
TEST_F(Outputs, EveryKindOfTarget) {
  const std::vector<TargetCase> cases = {
      {"regular file of mode 600",
       [](const std::string& p, const std::string&) {
         WriteAll(p, "old");
         return ::chmod(p.c_str(), 0600) == 0;
       },
       true, "", Left::kFileWithMode600},
      {"symbolic link",
       [](const std::string& p, const std::string& d) {
         WriteAll(d + "/real", "old");
         ::chmod((d + "/real").c_str(), 0600);
         // The link's text is relative, so it resolves to the file "real" beside the link.
         return ::symlink("real", p.c_str()) == 0;
       },
       true, "", Left::kLinkToFile},
      {"dangling link", [](const std::string& p, const std::string&) { return ::symlink("real", p.c_str()) == 0; },
       true, "", Left::kLinkToFile},
      {"FIFO read by a child", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0600) == 0; },
       true, "", Left::kFifo},
      {"listening socket", [](const std::string& p, const std::string&) { return MakeListener(p) >= 0; }, true, "",
       Left::kSocket},
      {"null device", [](const std::string& p, const std::string&) { return MakeDevice(p, 3); }, true, "",
       Left::kCharDevice},
      {"full device", [](const std::string& p, const std::string&) { return MakeDevice(p, 7); }, false,
       "No space left on device", Left::kCharDevice},
      {"directory", [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0700) == 0; }, false,
       "it is a directory", Left::kDirectory},
      {"standard output", [](const std::string&, const std::string&) { return true; }, true, "", Left::kNothing},
  };
  for (const Writer& w : Writers()) {
    for (const TargetCase& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " to a " + c.name);
      // A new directory for each run, so that the names target, real and received can be used
      // again without leftovers from the case before.
      const lectern::testing::TempDirectory placeDir;
      const std::string& place = placeDir.Path();
      const bool toStdout = c.left == Left::kNothing;
      const std::string target = toStdout ? "-" : place + "/target";
      if (!c.make(target, place)) {
        ADD_FAILURE() << "cannot make the target: " << std::strerror(errno);
        continue;
      }
      // A FIFO or a socket needs its reader: a child that copies what arrives into a file.
      pid_t reader = -1;
      if (c.left == Left::kFifo || c.left == Left::kSocket) {
        // Forked before the writer runs, since opening a FIFO for writing blocks until someone has
        // it open for reading.
        reader = ::fork();
        if (reader == 0) {
          int in = c.left == Left::kFifo ? ::open(target.c_str(), O_RDONLY) : ::accept(listener, nullptr, nullptr);
          int out = ::open((place + "/received").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          char buffer[65536];
          ssize_t n;
          // If the open or accept failed, nothing is copied and the comparison with the received
          // file fails.
          while (in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0) {
            if (::write(out, buffer, static_cast<std::size_t>(n)) != n) break;
          }
          ::_exit(0);
        }
      }
      Outcome r = Run(w.args(target));
      if (reader > 0) {
        // Should the write have failed before opening the FIFO, open it once to let the
        // reader go.
        int status = 0;
        // At most 500 rounds of 10 ms, about five seconds. waitpid gives 0 while the reader still
        // runs; once it has been reaped, the call after the loop gives -1 and the kill is skipped.
        for (int i = 0; i < 500 && ::waitpid(reader, &status, WNOHANG) == 0; ++i) {
          // Without O_NONBLOCK this open would itself hang on a FIFO that has no reader. On a
          // socket it just fails.
          int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::waitpid(reader, &status, WNOHANG) == 0) {
          ::kill(reader, SIGKILL);
          ::waitpid(reader, &status, 0);
        }
      }
      if (listener >= 0) ::close(listener);
      // Reset so that a later case does not close a descriptor number that by then belongs to
      // something else.
      listener = -1;
      EXPECT_EQ(r.code, c.ok ? kExitOk : kExitFailure) << r.err;
      if (!c.ok) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      }
      struct stat st {};
      switch (c.left) {
        case Left::kFileWithMode600:
          // lstat, here and below, looks at the name itself; stat would follow a link and hide
          // that a target had been swapped for one.
          ASSERT_EQ(::lstat(target.c_str(), &st), 0);
          EXPECT_TRUE(S_ISREG(st.st_mode));
          EXPECT_EQ(st.st_mode & 07777, 0600u);
          EXPECT_EQ(ReadAll(target), w.expected);
          break;
        // Serves both link cases: an existing file gets new content through the link, and a
        // dangling link gets its file created.
        case Left::kLinkToFile: {
          ASSERT_EQ(::lstat(target.c_str(), &st), 0);
          EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself was replaced";
          EXPECT_EQ(fs::read_symlink(target), "real");
          ASSERT_EQ(::lstat((place + "/real").c_str(), &st), 0);
          EXPECT_TRUE(S_ISREG(st.st_mode));
          EXPECT_EQ(ReadAll(place + "/real"), w.expected);
          break;
        }
        case Left::kFifo:
        case Left::kSocket:
          ASSERT_EQ(::lstat(target.c_str(), &st), 0);
          EXPECT_TRUE(c.left == Left::kFifo ? S_ISFIFO(st.st_mode) : S_ISSOCK(st.st_mode));
          // The reader has ended by now, so the file holds all it is going to hold.
          EXPECT_EQ(ReadAll(place + "/received"), w.expected);
          break;
        case Left::kCharDevice:
          // Only the type can be checked, as what a device was given cannot be read back. A
          // regular file here would mean that the device had been replaced.
          ASSERT_EQ(::lstat(target.c_str(), &st), 0);
          EXPECT_TRUE(S_ISCHR(st.st_mode));
          break;
        case Left::kDirectory:
          ASSERT_EQ(::lstat(target.c_str(), &st), 0);
          EXPECT_TRUE(S_ISDIR(st.st_mode));
          EXPECT_TRUE(fs::is_empty(target));
          break;
        case Left::kNothing:
          EXPECT_EQ(r.out, w.expected);
          // "-" must not be taken for a file name, neither in the fixture's directory nor in the
          // current one.
          EXPECT_FALSE(fs::exists(dir_ + "/-"));
          EXPECT_FALSE(fs::exists("-"));
          break;
      }
      // No temporary file stays behind anywhere.
      for (const auto& e : fs::directory_iterator(place)) {
        // A name with a leading dot counts as a temporary file; the names the cases use have none.
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
      }
    }
  }
}

TEST_F(Outputs, AReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  const std::string target = Path("owned.img");
  WriteAll(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  // A mode unlike the usual 0644 of a new file, so that a mode that was not carried over shows.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(Run({Path("book.lsrc"), "-o", target}).code, kExitOk);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadAll(target), ReadAll(Path("ref.img")));
}

// As a user who may write to a device or a file but not to the directory they lie in.
TEST_F(Outputs, AnUnprivilegedUserWritesWhatItMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const uid_t nobody = 65534;
  // Others may now pass through the directory and read it, but not create a file in it, which is
  // what the two runs below differ on.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  for (const char* name : {"book.lsrc", "viewer", "ref.img"}) ::chmod(Path(name).c_str(), 0644);
  ASSERT_TRUE(MakeDevice(Path("null"), 3));
  WriteAll(Path("open.img"), "old");
  ASSERT_EQ(::chmod(Path("open.img").c_str(), 0666), 0);

  // Run in a child because a process that has given up root cannot take it back. The device is
  // written in place and needs nothing from its directory, so this succeeds.
  Outcome device = InChild([&] { return Run({Path("book.lsrc"), "-o", Path("null")}); }, nobody);
  EXPECT_EQ(device.code, kExitOk) << device.err;
  Outcome file = InChild([&] { return Run({Path("book.lsrc"), "-o", Path("open.img")}); }, nobody);
  EXPECT_EQ(file.code, kExitFailure);
  // The file may be written, but it is replaced whole, and that takes its directory.
  EXPECT_NE(file.err.find("cannot write " + Path("open.img") + ": cannot create a file in " + dir_ +
                          " to replace it with: Permission denied"),
            std::string::npos)
      << file.err;
  // The failed run must leave the old content whole, not truncated.
  EXPECT_EQ(ReadAll(Path("open.img")), "old");
}

// An endless or huge input ends in a message, in bounded memory and time. The child runs
// under an address-space limit far below what reading it whole would take.
TEST_F(Outputs, EndlessInputEndsInAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  auto limited = [](std::function<Outcome()> f) {
    // The limit is set in the child, so the test process keeps its own.
    return InChild([f] {
      // 512 << 20 is 536,870,912 bytes, or 512 MiB, as both the soft and the hard limit.
      rlimit limit{512ull << 20, 512ull << 20};
      ::setrlimit(RLIMIT_AS, &limit);
      return f();
    });
  };
  // "yes | lectern-bind -": a pipe that never ends.
  auto fromYes = [this](std::vector<std::string> args) {
    // args is captured by value, since the returned function runs after the call that made it has
    // ended.
    return [this, args] {
      int fds[2];
      if (::pipe(fds) != 0) return Outcome{98, "", "no pipe"};
      if (::fork() == 0) {
        ::close(fds[0]);
        std::string lines;
        // Makes 8192 bytes for each write. The limit of 17055 lines is 34,110 bytes of "y\n", so
        // it is passed within the fifth write, long before any limit on bytes.
        for (int i = 0; i < 4096; ++i) lines += "y\n";
        while (::write(fds[1], lines.data(), lines.size()) > 0) {
        }
        ::_exit(0);
      }
      ::close(fds[1]);
      ::dup2(fds[0], STDIN_FILENO);
      ::close(fds[0]);
      Outcome r = Run(args);
      ::close(STDIN_FILENO);  // the writer ends on a broken pipe
      return r;
    };
  };
  struct Case {
    const char* name;
    std::function<Outcome()> run;
    // The start of the expected error output; more may follow it.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"lines", fromYes({"-"}), "lectern-bind: (standard input): the source is too large: more than 17055 text lines"},
      {"bytes", [this] { return Run({"/dev/zero"}); },
       "lectern-bind: /dev/zero: the source is too large: more than 32 MiB"},
      {"bytes before conversion",
       [this] {
         return Run({"--from-code=LATIN1", "/dev/zero"});
       },
       "lectern-bind: /dev/zero: the source is too large: more than 128 MiB in LATIN1"},
      {"dump",
       [this] {
         return Run({"--dump", "/dev/zero"});
       },
       "lectern-bind: /dev/zero: the file is too large"},
  };
  for (const Case& c : cases) {
    Outcome r = limited(c.run);
    EXPECT_EQ(r.code, kExitFailure) << c.name << ": " << r.err;
    // With position 0, rfind can match only at the very start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.name << ": " << r.err;
  }
#endif
}

}  // namespace
}  // namespace lectern::bind
