// How many bytes the viewer sends the terminal for one page step and for one line
// step, in a pseudo-terminal the size of a PC screen. The viewer sends only what changed,
// and a line step is a scroll of the text rows plus the one new row: a page step must
// cost no more than writing the new text rows once, a line step no more than one row
// and the scroll. Exits non-zero when either limit is broken. Then the same keys side by
// side with GNU less on the same text, as ratios of the median bytes of seven presses: a
// line step may cost up to 1.1 times what less sends (the viewer keeps a title bar and a
// position display up to date), a page step or a jump to either end no more than less.
// With --dump, the bytes of the first two Downs and Ups of each program are printed as
// well, escaped (\E for Esc, ^X for other controls), to see what goes into them.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "prose.h"
#include "store/image_file.h"
#include "store/image_writer.h"
#include "support/pty_session.h"
#include "support/temp_directory.h"

namespace {

constexpr int kRows = 25;
constexpr int kTextRows = kRows - 2;
// Moving to a row and setting its colours: what a terminal needs besides the text.
constexpr std::size_t kRowOverhead = 12;
// The position display and whatever else the bars change after a key.
constexpr std::size_t kBarsAllowance = 120;
constexpr int kQuietMs = 200;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A program in a pseudo-terminal of kRows x 80 whose output is counted, not shown.
class Session {
 public:
  explicit Session(const std::string& program, const std::string& argument = "")
      : session_(program, argument.empty() ? std::vector<std::string>{} : std::vector{argument}, Options()) {}
  bool Started() const { return session_.Started(); }
  void Send(const std::string& bytes) { session_.Send(bytes); }
  // Bytes read until the program has been quiet for kQuietMs (at most 5 s in all).
  std::size_t ReadUntilQuiet() {
    burstStart_ = session_.BytesSoFar();
    return session_.ReadBurst(kQuietMs, kQuietMs, 5000).bytes;
  }
  // What the last ReadUntilQuiet read.
  std::string LastBurst() const { return session_.Output().substr(burstStart_); }
  bool Quit() {
    Send("q");
    const std::optional<int> status = session_.WaitExit(3000);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

 private:
  static lectern::testing::PtyOptions Options() {
    lectern::testing::PtyOptions options;
    options.rows = kRows;
    options.emulate = false;
    options.env = {{"LESS", ""}, {"LESSHISTFILE", "-"}};
    return options;
  }
  lectern::testing::PtySession session_;
  std::size_t burstStart_ = 0;
};

// Bytes as they would be written in a terminfo entry: \E for Esc, ^X for the other
// controls, \ooo for bytes above 126.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) {
      out += "\\E";
    } else if (b < 0x20) {
      out += '^';
      out += static_cast<char>(b + '@');
    } else if (b == '\\' || b == '^') {
      out += '\\';
      out += c;
    } else if (b > 126) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lectern;
  const bool dump = argc > 1 && std::string(argv[1]) == "--dump";
  const std::vector<std::string> prose = bench::MakeProse(bench::kProseLines);
  image::ImageSpec document;
  document.shortTitle = "Byte count";
  document.lines = prose;
  const image::BuildResult built = image::BuildImage(document);
  if (built.error) {
    std::fprintf(stderr, "terminal_bytes: image not built: %s\n", built.error->message.c_str());
    return 2;
  }
  std::ifstream in(std::string(LECTERN_BIN_DIR) + "/lectern-bare", std::ios::binary);
  const std::vector<std::uint8_t> bare((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bare.empty()) {
    std::fprintf(stderr, "terminal_bytes: build lectern-bare first\n");
    return 2;
  }
  const lectern::testing::TempDirectory scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "terminal_bytes: cannot make a temporary directory\n");
    return 2;
  }
  const std::filesystem::path dir = scratch.Path();
  const std::string program = (dir / "lectern-bytes").string();
  {
    const std::vector<std::uint8_t> bound = image::AttachImage(bare, built.image);
    std::ofstream out(program, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bound.data()), static_cast<std::streamsize>(bound.size()));
  }
  chmod(program.c_str(), 0755);

  int failures = 0;
  {
    Session session(program);
    if (!session.Started() || session.ReadUntilQuiet() == 0) {
      std::fprintf(stderr, "terminal_bytes: the viewer did not start\n");
      return 2;
    }
    // Page steps from the top: page p shows lines 1 + p*22 .. 23 + p*22.
    std::size_t worstPage = 0, pageLimit = 0;
    int top = 1;
    for (int step = 0; step < 4; ++step) {
      session.Send("\x1b[6~");
      const std::size_t bytes = session.ReadUntilQuiet();
      top += kTextRows - 1;
      std::size_t limit = kBarsAllowance;
      for (int line = top; line < top + kTextRows; ++line) limit += prose[line - 1].size() + kRowOverhead;
      if (bytes * pageLimit > worstPage * limit || worstPage == 0) {
        worstPage = bytes;
        pageLimit = limit;
      }
    }
    std::size_t worstLine = 0, lineLimit = 0;
    for (int step = 0; step < 4; ++step) {
      session.Send("\x1b[B");
      const std::size_t bytes = session.ReadUntilQuiet();
      ++top;
      const std::size_t limit = prose[top + kTextRows - 2].size() + kRowOverhead + kBarsAllowance;
      if (bytes * lineLimit > worstLine * limit || worstLine == 0) {
        worstLine = bytes;
        lineLimit = limit;
      }
    }
    std::printf("page step: %zu bytes (limit %zu, the new text rows written once)\n", worstPage, pageLimit);
    std::printf("line step: %zu bytes (limit %zu, a scroll and one row)\n", worstLine, lineLimit);
    if (worstPage > pageLimit) {
      std::printf("FAIL: a page step costs more than redrawing the text rows\n");
      ++failures;
    }
    if (worstLine > lineLimit) {
      std::printf("FAIL: a line step redraws more than one row\n");
      ++failures;
    }
    if (!session.Quit()) {
      std::printf("FAIL: the viewer did not quit cleanly\n");
      ++failures;
    }
  }
  // Side by side with less: each key from the same position in both.
  {
    const std::string text = (dir / "prose.txt").string();
    {
      std::ofstream out(text);
      for (const std::string& line : prose) out << line << '\n';
    }
    Session viewer(program);
    Session less("/usr/bin/less", text);
    if (!viewer.Started() || !less.Started() || viewer.ReadUntilQuiet() == 0 || less.ReadUntilQuiet() == 0) {
      std::fprintf(stderr, "terminal_bytes: the viewer or less did not start\n");
      ++failures;
    } else {
      struct Step {
        const char* name;
        const char* viewerKeys;
        const char* lessKeys;
        double most;  // the largest ratio lectern/less allowed
      };
      // Each program gets the keys the way the terminal sends them in the mode it asked
      // for: less turns on the application cursor keys (smkx), so xterm sends it
      // "\EOB" for Down; the viewer leaves the normal mode, "\E[B". (Given "\E[B",
      // less rings the bell and echoes the bytes, which costs fewer bytes than
      // scrolling but is no line step at all.) Every key is sent kSamples times, End and
      // Home in turn, and each one's bytes are counted on their own.
      const Step pageDown{"PgDn", "\x1b[6~", "\x1b[6~", 1.0}, down{"Down", "\x1b[B", "\x1bOB", 1.1},
          up{"Up", "\x1b[A", "\x1bOA", 1.1}, pageUp{"PgUp", "\x1b[5~", "\x1b[5~", 1.0}, end{"End", "\x1b[F", "G", 1.0},
          home{"Home", "\x1b[H", "g", 1.0};
      const std::vector<std::vector<const Step*>> rounds = {{&pageDown}, {&down}, {&up}, {&pageUp}, {&end, &home}};
      constexpr int kSamples = 7;
      std::printf("\n%-6s %10s %10s %8s   (median bytes of %d presses)\n", "key", "lectern", "less", "ratio", kSamples);
      for (const auto& round : rounds) {
        std::vector<std::vector<double>> mine(round.size()), theirs(round.size());
        for (int i = 0; i < kSamples; ++i) {
          for (std::size_t k = 0; k < round.size(); ++k) {
            viewer.Send(round[k]->viewerKeys);
            mine[k].push_back(static_cast<double>(viewer.ReadUntilQuiet()));
            const std::string viewerBytes = viewer.LastBurst();
            less.Send(round[k]->lessKeys);
            theirs[k].push_back(static_cast<double>(less.ReadUntilQuiet()));
            if (dump && i < 2 && (round[k] == &down || round[k] == &up)) {
              std::printf("%s, lectern (%zu bytes): %s\n", round[k]->name, viewerBytes.size(),
                          Escaped(viewerBytes).c_str());
              std::printf("%s, less (%zu bytes): %s\n", round[k]->name, less.LastBurst().size(),
                          Escaped(less.LastBurst()).c_str());
            }
          }
        }
        for (std::size_t k = 0; k < round.size(); ++k) {
          const Step& step = *round[k];
          const double m = Median(mine[k]), t = Median(theirs[k]);
          const double ratio = t > 0 ? m / t : 0;
          std::printf("%-6s %10.1f %10.1f %8.2f%s\n", step.name, m, t, ratio, ratio > step.most ? "  OVER" : "");
          if (ratio > step.most) ++failures;
        }
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
