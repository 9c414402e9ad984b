// What the terminal shows after every key is what the viewer drew: the real viewer in a
// pseudo-terminal, read back through libvterm, against the same viewer over the
// headless terminal with the same document and keys, cell by cell (glyph and colours).
// The backend sends only what changed, scrolls instead of redrawing and leaves the
// colours to the next update; a fault in any of that shows here as a wrong cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/pty_session.h"
#include "host/posix/terminfo_terminal.h"
#include "support/viewer_rig.h"
#include "text/cp437.h"

namespace lectern::testing {
namespace {

// The first cell where the terminal differs from text memory, or empty.
std::string FirstDifference(const PtySession& session, const TextMemory& memory) {
  for (int row = 1; row <= memory.Rows(); ++row) {
    for (int col = 1; col <= TextMemory::kColumns; ++col) {
      const CellLook look = LookOf(memory.Attr(col, row), false, ColourDepth::kSixteen);
      const VTermScreenCell cell = session.Cell(row, col);
      const char32_t shown = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      const std::uint8_t code = memory.Char(col, row);
      const char32_t want = look.blank || code == 0 ? U' ' : cp437::ToUnicode(code);
      const CellColours colours = session.Colours(row, col);
      const bool same = shown == want && colours.background == look.background &&
                        (look.blank || colours.foreground == look.foreground);
      if (!same) {
        return "row " + std::to_string(row) + " column " + std::to_string(col) + ": shows U+" +
               std::to_string(static_cast<unsigned>(shown)) + " in " + std::to_string(colours.foreground) + "/" +
               std::to_string(colours.background) + ", drawn U+" + std::to_string(static_cast<unsigned>(want)) +
               " in " + std::to_string(look.foreground) + "/" + std::to_string(look.background);
      }
    }
  }
  return {};
}

TEST(ScreenMatchesTextMemory, AfterEveryKey) {
  const TempDirectory scratch;
  const std::string& dir = scratch.Path();
  Fixture fixture;
  fixture.lines = 200;
  // Lines of every length, so that rows get shorter and longer from page to page.
  fixture.lineText = [](int k) {
    return "Line " + std::to_string(k) + std::string(static_cast<std::size_t>(k * 7 % 70), '.');
  };
  std::string error;
  const std::string program = MakeFixture(dir, "lectern-screen", fixture, error);
  ASSERT_FALSE(program.empty()) << error;

  ViewerRig rig(FixtureSpec(fixture));
  rig.Start();
  PtySession session(program, {}, {.env = {{"LC_ALL", "C.UTF-8"}}});
  ASSERT_TRUE(session.Started());

  struct Key {
    const char* name;
    const char* bytes;
    PcKey key;
  };
  const Key keys[] = {
      {"PgDn", "\x1b[6~", Extended(scan::kPgDn)},
      {"Down", "\x1b[B", Extended(scan::kDown)},
      {"Down", "\x1b[B", Extended(scan::kDown)},
      {"Up", "\x1b[A", Extended(scan::kUp)},
      {"PgDn", "\x1b[6~", Extended(scan::kPgDn)},
      {"PgUp", "\x1b[5~", Extended(scan::kPgUp)},
      {"Tab", "\t", Plain(plain::kTab)},
      {"Right", "\x1b[C", Extended(scan::kRight)},
      {"B", "b", Plain('b')},
      {"Down", "\x1b[B", Extended(scan::kDown)},
      {"S", "s", Plain('s')},
      {"End", "\x1b[F", Extended(scan::kEnd)},
      {"Up", "\x1b[A", Extended(scan::kUp)},
      {"Alt-C", "\033c", Extended(scan::kAltC)},
      {"Ctrl-S", "\x13", Plain(plain::kCtrlS)},
      {"Left", "\x1b[D", Extended(scan::kLeft)},
      {"Home", "\x1b[H", Extended(scan::kHome)},
      {"Down", "\x1b[B", Extended(scan::kDown)},
  };
  std::string difference;
  EXPECT_TRUE(session.WaitFor([&] { return (difference = FirstDifference(session, rig.memory())).empty(); }))
      << "first screen: " << difference << "\n"
      << session.ScreenText();
  for (const Key& k : keys) {
    rig.Press({k.key});
    session.Send(k.bytes);
    EXPECT_TRUE(session.WaitFor([&] { return (difference = FirstDifference(session, rig.memory())).empty(); }, 3000))
        << "after " << k.name << ": " << difference << "\n"
        << session.ScreenText();
  }
}

}  // namespace
}  // namespace lectern::testing
