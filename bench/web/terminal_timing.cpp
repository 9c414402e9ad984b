// The terminal viewer's side of the web page's benchmark (web_page.mjs runs it): in a
// pseudo-terminal of 80 x ROWS, the time from starting READER to the end of its first
// screen, and, once Enter has left the menu, from a key (PgDn, then PgUp, alternately)
// to the end of the screen's update. A screen has ended when no byte has followed its
// last one for 50 ms; the time is taken at that last byte. Prints one JSON object:
// {"load_ms": [...], "key_ms": [...]}.
//
//   terminal_timing READER ROWS RUNS KEYS
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

void PrintList(const char* name, const std::vector<double>& values) {
  std::printf("\"%s\": [", name);
  for (std::size_t i = 0; i < values.size(); ++i) std::printf("%s%.6f", i ? ", " : "", values[i]);
  std::printf("]");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: terminal_timing READER ROWS RUNS KEYS\n");
    return 2;
  }
  const std::string reader = argv[1];
  const int rows = std::atoi(argv[2]), runs = std::atoi(argv[3]), keys = std::atoi(argv[4]);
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
  std::printf("{");
  PrintList("load_ms", loads);
  std::printf(", ");
  PrintList("key_ms", presses);
  std::printf("}\n");
  return 0;
}
