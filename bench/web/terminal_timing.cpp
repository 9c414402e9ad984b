// The terminal viewer's side of the web page's benchmark (web_page.mjs runs it): in a
// pseudo-terminal of 80 x ROWS, the time from starting READER to the end of its first
// screen, and, once Enter has left the menu, from a key (PgDn, then PgUp, alternately)
// to the end of the screen's update. A screen has ended when no byte has followed its
// last one for 50 ms; the time is taken at that last byte. Then, with F pressed (the
// find prompt and its cursor), the processor time the viewer takes over SECONDS of
// waiting. Prints one JSON object: {"load_ms": [...], "key_ms": [...], "idle_ms": N}.
//
//   terminal_timing READER ROWS RUNS KEYS SECONDS
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace {

using lectern::testing::Burst;
using lectern::testing::PtyOptions;
using lectern::testing::PtySession;

constexpr int kQuietMs = 50;
// Far beyond any screen: only a program that never stops writing meets it.
constexpr int kLongestMs = 10000;

double MsBetween(PtySession::Clock::time_point from, PtySession::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The user and system time of process pid so far, in ms.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // pid (comm) state ...: the name may hold anything, up to the last ')'; utime and
  // stime are the 12th and 13th fields after it.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::size_t at = close + 1;
  while (fields.size() < 13) {
    at = stat.find_first_not_of(' ', at);
    if (at == std::string::npos) return 0;
    const std::size_t end = stat.find(' ', at);
    fields.push_back(stat.substr(at, end - at));
    at = end;
  }
  const double ticks = static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12]));
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The viewer's processor time over seconds in the find prompt, its output read all the
// while.
double IdleMs(const std::string& reader, const PtyOptions& options, int seconds) {
  PtySession session(reader, {}, options);
  if (!session.Started()) return 0;
  session.ReadBurst(5000, kQuietMs, kLongestMs);
  session.Send("\r");
  session.ReadBurst(1000, kQuietMs, kLongestMs);
  session.Send("f");
  session.ReadBurst(1000, kQuietMs, kLongestMs);
  const double before = CpuMs(session.Pid());
  const PtySession::Clock::time_point end = PtySession::Clock::now() + std::chrono::seconds(seconds);
  for (PtySession::Clock::time_point now; (now = PtySession::Clock::now()) < end;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    session.ReadBurst(static_cast<int>(left), kQuietMs, kLongestMs);
  }
  return CpuMs(session.Pid()) - before;
}

void PrintList(const char* name, const std::vector<double>& values) {
  std::printf("\"%s\": [", name);
  for (std::size_t i = 0; i < values.size(); ++i) std::printf("%s%.6f", i ? ", " : "", values[i]);
  std::printf("]");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: terminal_timing READER ROWS RUNS KEYS SECONDS\n");
    return 2;
  }
  const std::string reader = argv[1];
  const int rows = std::atoi(argv[2]), runs = std::atoi(argv[3]), keys = std::atoi(argv[4]);
  const int seconds = std::atoi(argv[5]);
  PtyOptions options;
  options.rows = rows;
  options.emulate = false;  // only the times count
  // The locale and NO_COLOR as the user's own terminal would start the reader with them.
  for (const char* name : {"LC_ALL", "NO_COLOR"}) {
    const char* value = std::getenv(name);
    options.env[name] = value ? value : "";
  }
  std::vector<double> loads, presses;
  for (int run = 0; run < runs; ++run) {
    PtySession session(reader, {}, options);
    if (!session.Started()) {
      std::fprintf(stderr, "terminal_timing: cannot start %s\n", reader.c_str());
      return 2;
    }
    const Burst first = session.ReadBurst(5000, kQuietMs, kLongestMs);
    if (first.bytes) loads.push_back(MsBetween(session.StartTime(), first.last));
    // The book opens on its menu: Enter goes into the text, as in the page.
    session.Send("\r");
    session.ReadBurst(1000, kQuietMs, kLongestMs);
    for (int i = 0; i < keys; ++i) {
      const PtySession::Clock::time_point sent = PtySession::Clock::now();
      session.Send(i % 2 == 0 ? "\x1b[6~" : "\x1b[5~");
      const Burst update = session.ReadBurst(1000, kQuietMs, kLongestMs);
      if (update.bytes) presses.push_back(MsBetween(sent, update.last));
    }
  }
  const double idle = IdleMs(reader, options, seconds);
  std::printf("{");
  PrintList("load_ms", loads);
  std::printf(", ");
  PrintList("key_ms", presses);
  std::printf(", \"idle_ms\": %.6f}\n", idle);
  return 0;
}
