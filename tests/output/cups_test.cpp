// A print through the real spooler: a private cupsd of the test's own (its own
// configuration, spool, state and log directories, a socket and a port of its own),
// a queue whose device hands the job's bytes unchanged to a file, and lp started as the
// viewer starts it when no printer is set. The bytes that arrive must be the golden
// stream. The cupsd is stopped whatever happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "host/posix/posix_printer.h"
#include "output/output_test_support.h"
#include "support/test_support.h"
#include "support/viewer_rig.h"

extern char** environ;

namespace lectern {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ViewerRig;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kSystemServerBin = "/usr/lib/cups";

// Starts a program with arguments (no shell), its output appended to log (a file in the
// test's own directory): its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program and waits: its exit status, or -1.
int RunProgram(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = Spawn(args, log);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port that nothing listens on at the moment.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool Connects(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

// The private spooler. Everything lives under one directory that the cupsd's
// unprivileged user can pass through; the destructor stops the daemon and removes it.
class PrivateCups {
 public:
  PrivateCups() {
    if (root_.empty()) return;
    ::chmod(root_.c_str(), 0755);
    for (const char* dir : {"conf", "spool", "spool/tmp", "cache", "state", "log", "bin", "bin/backend"}) {
      fs::create_directory(root_ + "/" + dir);
      ::chmod((root_ + "/" + dir).c_str(), 0755);
    }
    fs::create_directory(root_ + "/out");
    ::chmod((root_ + "/out").c_str(), 01777);
    ::chmod((root_ + "/spool/tmp").c_str(), 01777);
    // The system's helpers, and a backend of the test's own that hands the job's bytes
    // unchanged to the file its device names.
    for (const char* dir : {"daemon", "filter", "cgi-bin", "monitor", "notifier"}) {
      std::error_code ignored;
      fs::create_directory_symlink(std::string(kSystemServerBin) + "/" + dir, root_ + "/bin/" + dir, ignored);
    }
    Write(root_ + "/bin/backend/capture",
          "#!/bin/sh\n"
          "[ $# -eq 0 ] && { echo 'file capture \"Capture\" \"Capture to a file\"'; exit 0; }\n"
          "out=\"${DEVICE_URI#capture:}\"\n"
          "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
          "mv \"$out.part\" \"$out\"\n",
          0755);
    Write(root_ + "/conf/cups-files.conf",
          "ServerRoot " + root_ + "/conf\n" + "ServerBin " + root_ + "/bin\n" + "RequestRoot " + root_ + "/spool\n" +
              "TempDir " + root_ + "/spool/tmp\n" + "CacheDir " + root_ + "/cache\n" + "StateDir " + root_ +
              "/state\n" + "ErrorLog " + root_ + "/log/error_log\n" + "AccessLog " + root_ + "/log/access_log\n" +
              "PageLog " + root_ + "/log/page_log\n" + "User lp\nGroup lp\nSystemGroup root\n");
    socket_ = root_ + "/cups.sock";
    Write(root_ + "/conf/cupsd.conf",
          "Listen " + socket_ + "\n" + "Listen 127.0.0.1:" + std::to_string(FreePort()) + "\n" +
              "LogLevel warn\nBrowsing No\nWebInterface No\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");

    pid_ = Spawn({kCupsd, "-f", "-c", root_ + "/conf/cupsd.conf", "-s", root_ + "/conf/cups-files.conf"},
                 root_ + "/programs.log");
    for (int i = 0; i < 200 && pid_ > 0 && !Connects(socket_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 200 && !ended; ++i) {
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
  }

  bool Running() const { return pid_ > 0 && Connects(socket_); }
  const std::string& Socket() const { return socket_; }
  std::string Output(const std::string& queue) const { return root_ + "/out/" + queue + ".prn"; }
  std::string Log() const { return ReadBytes(root_ + "/log/error_log"); }

  bool AddQueue(const std::string& queue) const {
    return RunProgram({"lpadmin", "-h", socket_, "-p", queue, "-E", "-v", "capture:" + Output(queue), "-m", "raw"},
                      root_ + "/programs.log") == 0;
  }

 private:
  testing::TempDirectory temp_;  // goes once the daemon has been stopped
  const std::string root_ = temp_.Path();
  std::string socket_;
  pid_t pid_ = -1;
};

// Sets environment variables for one scope and puts back what was there.
class ScopedEnv {
 public:
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Spooler, APrintThroughLpArrivesAsTheGoldenStream) {
  if (::access(kCupsd, X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "a private cupsd needs to start as root";
  PrivateCups cups;
  ASSERT_TRUE(cups.Running()) << cups.Log();
  ASSERT_TRUE(cups.AddQueue("lectern")) << cups.Log();

  ScopedEnv env;
  env.Set("CUPS_SERVER", cups.Socket());
  env.Set("LPDEST", "lectern");
  const char* path = std::getenv("PATH");
  const std::string searchPath = path ? path : "/usr/bin:/bin";
  // No printer set: the viewer prints with `lp -o raw`.
  PosixPrinter printer(PrinterDestination::FromSetting("", searchPath), searchPath);
  ASSERT_TRUE(printer.Ready()) << "lp is not on the path";

  ViewerRig rig(testing::MarksDocument());
  rig.viewer.services.printer = &printer;
  rig.Start();
  for (const char c : std::string("phw20")) rig.terminal.PushKeyWhenWaited(Plain(static_cast<std::uint8_t>(c)));
  for (int i = 0; i < 3; ++i) rig.terminal.PushKeyWhenWaited(Plain(plain::kEnter));
  rig.Press({});

  const std::string golden = ReadBytes(std::string(LECTERN_SOURCE_DIR) + "/tests/fixtures/golden/print-marks-hp.prn");
  ASSERT_FALSE(golden.empty());
  std::string arrived;
  for (int i = 0; i < 400 && arrived.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    arrived = ReadBytes(cups.Output("lectern"));
  }
  EXPECT_EQ(arrived, golden) << testing::Readable(arrived) << "\n" << cups.Log();
}

}  // namespace
}  // namespace lectern
