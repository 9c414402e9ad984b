// The help viewer: the file's lines in the panel, the missing file, hostile files, the
// line reader's bounds, and where start-up finds HELP.DOC.
#include "menus/help_viewer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "menus/menu_fixtures.h"

namespace lectern {
namespace {

using testing::Document;
using testing::LoopEnd;
using testing::NumberedLines;
using testing::TempDirectory;
using testing::ViewerRig;

const std::map<std::uint8_t, char> kPanel = {{0x1F, '.'}, {0x1E, 'Y'}};

// A viewer on its first page whose help file is file.
struct HelpRig {
  explicit HelpRig(const std::string& file, int rows = 25) : rig(Document(NumberedLines(100)), {.rows = rows}) {
    rig.Start();
    rig.state().HelpPath = file;
    rig.state().HelpAvailable = true;
  }
  // F1, and the panel as it stands while it waits for its key.
  void Open() { EXPECT_EQ(rig.Press({Extended(scan::kF1)}), LoopEnd::kKeysUsedUp); }
  ViewerRig rig;
};

std::string Framed(const std::string& inside) {
  std::string row = inside;
  row.resize(78, ' ');
  return "\xB3" + row + "\xB3";
}

std::string Edge(char left, char right, const std::string& label) {
  std::string row(80, '\xC4');
  row.front() = left;
  row.back() = right;
  row.replace((80 - label.size()) / 2, label.size(), label);
  return row;
}

TEST(HelpViewer, LinesWithAndWithoutLabels) {
  TempDirectory dir;
  HelpRig help(dir.Write("HELP.DOC", "Keys: what they do\r\nA:b:c\r\nno colon here\r\n\r\nlast line\r\n"));
  help.Open();
  const ViewerRig& rig = help.rig;
  EXPECT_EQ(rig.Row(1), Edge('\xDA', '\xBF', " Help "));
  EXPECT_EQ(rig.Row(2), Framed(""));
  EXPECT_EQ(rig.Row(3), Framed("Keys: what they do"));
  EXPECT_EQ(rig.Attrs(3, kPanel), "." + std::string(5, 'Y') + std::string(74, '.'));
  EXPECT_EQ(rig.Row(4), Framed("A:b:c"));
  EXPECT_EQ(rig.Attrs(4, kPanel), ".YY" + std::string(77, '.'));
  EXPECT_EQ(rig.Row(5), Framed("no colon here"));
  EXPECT_EQ(rig.Attrs(5, kPanel), std::string(80, '.'));
  EXPECT_EQ(rig.Row(6), Framed(""));
  EXPECT_EQ(rig.Row(7), Framed("last line"));
  for (int row = 8; row <= 24; ++row) EXPECT_EQ(rig.Row(row), Framed("")) << row;
  EXPECT_EQ(rig.Row(25), Edge('\xC0', '\xD9', " Press any key "));
  EXPECT_EQ(rig.Attrs(1, kPanel).substr(37, 6), "YYYYYY");
  EXPECT_EQ(rig.Attrs(25, kPanel).substr(32, 15), std::string(15, 'Y'));
}

TEST(HelpViewer, AnyKeyBringsBackTheBarsAndThePage) {
  TempDirectory dir;
  HelpRig help(dir.Write("HELP.DOC", "Help: text\n"));
  const std::string before = Snapshot(help.rig.memory());
  for (PcKey key : {Plain('x'), Plain('q'), Extended(scan::kPgDn)}) {
    EXPECT_EQ(help.rig.Press({Plain('h'), key}), LoopEnd::kKeysUsedUp) << int(key.code);
    EXPECT_EQ(Snapshot(help.rig.memory()), before) << int(key.code);
    EXPECT_EQ(help.rig.state().TopLine, 1);
  }
}

TEST(HelpViewer, AsManyLinesAsFitAndNoMore) {
  std::string text;
  for (int k = 1; k <= 60; ++k) text += "Help line " + std::to_string(k) + "\r\n";
  for (int rows : {25, 50}) {
    TempDirectory dir;
    HelpRig help(dir.Write("HELP.DOC", text), rows);
    help.Open();
    const int shown = rows - 4;  // 21 and 46
    for (int k = 1; k <= shown; ++k) EXPECT_EQ(help.rig.Row(k + 2), Framed("Help line " + std::to_string(k))) << k;
    EXPECT_EQ(help.rig.Row(rows - 1), Framed("")) << rows;
    EXPECT_EQ(help.rig.Row(rows), Edge('\xC0', '\xD9', " Press any key ")) << rows;
  }
  // An empty file: the frame and its two labels only.
  TempDirectory dir;
  HelpRig empty(dir.Write("HELP.DOC", ""));
  empty.Open();
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(empty.rig.Row(row), Framed("")) << row;
  EXPECT_EQ(empty.rig.Row(1), Edge('\xDA', '\xBF', " Help "));
}

TEST(HelpViewer, CannotFindHelpDoc) {
  TempDirectory dir;
  const std::string fifo = dir.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    bool available;
  } cases[] = {
      {"none found at start-up", "", false},
      {"removed after start-up", dir.Path() + "/HELP.DOC", true},
      {"a directory in its place", dir.Path(), true},
      {"a FIFO in its place, which would never end", fifo, true},
  };
  for (const auto& c : cases) {
    ViewerRig rig(Document(NumberedLines(100)));
    rig.Start();
    rig.state().HelpPath = c.path;
    rig.state().HelpAvailable = c.available;
    const std::string screen = Snapshot(rig.memory(), {}, 1, 24);
    const std::string status = rig.Row(25);
    EXPECT_EQ(rig.Press({Extended(scan::kF1)}), LoopEnd::kKeysUsedUp) << c.name;
    EXPECT_EQ(rig.Row(25).substr(0, 41), "  Cannot find HELP.DOC.  Press any key.  ") << c.name;
    EXPECT_EQ(Snapshot(rig.memory(), {}, 1, 24), screen) << c.name << ": the text stays";
    rig.Press({Plain('h'), Plain('x')});
    EXPECT_EQ(rig.Row(25), status) << c.name;
  }
}

// Files that are not help text: shown without a crash, inside the panel only.
TEST(HelpViewer, HostileFilesStayInsideThePanel) {
  std::string binary;
  for (int round = 0; round < 64; ++round)
    for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
  std::string noise;
  std::minstd_rand random(7);
  for (int i = 0; i < 50000; ++i) noise.push_back(static_cast<char>(random() % 256));
  const struct {
    const char* name;
    std::string bytes;
    off_t sparseSize;                               // made that long with zeros, not written out
    std::vector<std::pair<int, std::string>> rows;  // rows whose text is known
  } cases[] = {
      {"every byte value",
       binary,
       0,
       {{3, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)}, {4, "\x0B\x0C"}}},
      {"random bytes", noise, 0, {}},
      {"a line of 100,000 characters",
       std::string(100000, 'x') + "\r\nsecond\r\n",
       0,
       {{3, std::string(78, 'x')}, {4, "second"}}},
      {"a label past the frame", std::string(100, 'L') + ":tail\r\n", 0, {{3, std::string(78, 'L')}}},
      {"a label filling the row", std::string(77, 'L') + ":tail\r\n", 0, {{3, std::string(77, 'L') + ":"}}},
      {"a label ending the row", std::string(76, 'L') + ":tail\r\n", 0, {{3, std::string(76, 'L') + ":t"}}},
      {"64 megabytes of zeros without a line end", "", 64 << 20, {{3, std::string(78, '\0')}, {4, ""}}},
      {"Ctrl-Z ends the text", "before\r\n\032after\r\n", 0, {{3, "before"}, {4, ""}}},
  };
  for (const auto& c : cases) {
    TempDirectory dir;
    const std::string file = dir.Write("HELP.DOC", c.bytes);
    if (c.sparseSize > 0) {
      ASSERT_EQ(truncate(file.c_str(), c.sparseSize), 0);
    }
    HelpRig help(file);
    help.Open();
    const ViewerRig& rig = help.rig;
    EXPECT_EQ(rig.Row(1), Edge('\xDA', '\xBF', " Help ")) << c.name;
    EXPECT_EQ(rig.Row(2), Framed("")) << c.name;
    EXPECT_EQ(rig.Row(24), Framed("")) << c.name;
    EXPECT_EQ(rig.Row(25), Edge('\xC0', '\xD9', " Press any key ")) << c.name;
    for (int row = 2; row <= 24; ++row) {
      EXPECT_EQ(static_cast<std::uint8_t>(rig.Row(row)[0]), 0xB3) << c.name << ", row " << row;
      EXPECT_EQ(static_cast<std::uint8_t>(rig.Row(row)[79]), 0xB3) << c.name << ", row " << row;
      EXPECT_EQ(rig.Attrs(row, kPanel).find('?'), std::string::npos) << c.name << ", row " << row;
    }
    for (const auto& [row, text] : c.rows) EXPECT_EQ(rig.Row(row), Framed(text)) << c.name << ", row " << row;
  }
}

// A source that hands out the given bytes in pieces of at most step, then fails or ends.
struct ScriptedSource {
  std::string bytes;
  std::size_t step = 1;
  bool failAtEnd = false;
  std::size_t pos = 0;
  long operator()(char* buffer, std::size_t size) {
    if (pos == bytes.size()) return failAtEnd ? -1 : 0;
    const std::size_t n = std::min({size, step, bytes.size() - pos});
    bytes.copy(buffer, n, pos);
    pos += n;
    return static_cast<long>(n);
  }
};

std::vector<std::string> ReadAll(HelpLineReader& reader, HelpLineReader::Result& last) {
  std::vector<std::string> lines;
  ShortString line;
  while ((last = reader.ReadLine(line)) == HelpLineReader::Result::kLine) lines.push_back(line.str());
  return lines;
}

TEST(HelpLineReader, LineEndsAsADosTextFileHasThem) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone", "one\ntwo\n", {"one", "two"}},
      {"CR alone", "one\rtwo\r", {"one", "two"}},
      {"no line end at the end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nthree\r\n", {"", "", "three"}},
      {"empty file", "", {}},
      {"Ctrl-Z ends the file", "one\r\n\x1atwo\r\n", {"one"}},
      {"Ctrl-Z inside a line", "one\x1atwo", {"one"}},
      {"a long line keeps 255", std::string(300, 'a') + "\nb\n", {std::string(255, 'a'), "b"}},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      HelpLineReader reader(ScriptedSource{c.bytes, step});
      HelpLineReader::Result last;
      EXPECT_EQ(ReadAll(reader, last), c.lines) << c.name << ", pieces of " << step;
      EXPECT_EQ(last, HelpLineReader::Result::kEnd) << c.name;
    }
  }
}

TEST(HelpLineReader, AFailedReadKeepsTheLinesBeforeIt) {
  for (const std::string& bytes : {std::string("one\ntwo\n"), std::string("one\ntwo\nthr")}) {
    HelpLineReader reader(ScriptedSource{bytes, 2, true});
    HelpLineReader::Result last;
    EXPECT_EQ(ReadAll(reader, last), (std::vector<std::string>{"one", "two"})) << bytes;
    EXPECT_EQ(last, HelpLineReader::Result::kError);
  }
}

TEST(HelpLineReader, ReadsNoMoreThanItsLimit) {
  // An endless file without line ends: one line of 255, then the end, after a bounded read.
  std::size_t handedOut = 0;
  HelpLineReader reader([&](char* buffer, std::size_t size) {
    std::fill(buffer, buffer + size, 'x');
    handedOut += size;
    return static_cast<long>(size);
  });
  ShortString line;
  EXPECT_EQ(reader.ReadLine(line), HelpLineReader::Result::kLine);
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(reader.ReadLine(line), HelpLineReader::Result::kEnd);
  EXPECT_EQ(reader.ReadLine(line), HelpLineReader::Result::kEnd);
  EXPECT_EQ(handedOut, HelpLineReader::kReadLimit);
}

// Start-up's search: the current directory first, then PATH, names as DOS matches them.
TEST(HelpLookup, CurrentDirectoryThenPath) {
  const struct {
    const char* name;
    const char* here;    // the help file's name in the current directory, or none
    const char* onPath;  // in the second PATH directory
    const char* found;   // "here", "path" or none
    const char* foundName;
  } cases[] = {
      {"the current directory wins", "HELP.DOC", "HELP.DOC", "here", "HELP.DOC"},
      {"matched without regard to case", "help.doc", "HELP.DOC", "here", "help.doc"},
      {"along PATH", nullptr, "Help.Doc", "path", "Help.Doc"},
      {"nowhere", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    TempDirectory here, first, second;
    if (c.here) here.Write(c.here, "here\r\n");
    if (c.onPath) second.Write(c.onPath, "path\r\n");
    ViewerRig rig(Document(NumberedLines(10)));
    rig.process.SetEnv("PATH", first.Path() + ":" + second.Path());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(here.Path());
    rig.StartHere();
    std::filesystem::current_path(before);
    const std::string expected =
        !c.found ? "" : (std::string(c.found) == "here" ? here.Path() : second.Path()) + "/" + c.foundName;
    EXPECT_EQ(rig.state().HelpPath, expected) << c.name;
    EXPECT_EQ(rig.state().HelpAvailable, c.found != nullptr) << c.name;
  }
}

// What F1 shows after start-up in an empty current directory with PATH: the first
// line of the help panel, or the status row's message.
std::string HelpShownWith(const std::string& path) {
  TempDirectory here;
  ViewerRig rig(Document(NumberedLines(10)));
  rig.process.SetEnv("PATH", path);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here.Path());
  rig.StartHere();
  std::filesystem::current_path(before);
  rig.Press({Extended(scan::kF1)});
  if (rig.Row(25).find("Cannot find HELP.DOC") != std::string::npos) return "Cannot find HELP.DOC";
  std::string first = rig.Row(3).substr(1);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\xB3')) first.pop_back();
  return first;
}

// A HELP.DOC that F1 could not open does not end the search; the directories of PATH
// are taken as the file system takes them, ".." after a link included.
TEST(HelpLookup, PassesOverWhatCannotBeReadAndFollowsLinks) {
  TempDirectory first, second, elsewhere;
  second.Write("HELP.DOC", "second\r\n");
  std::filesystem::create_directories(elsewhere.Path() + "/sub");
  elsewhere.Write("HELP.DOC", "elsewhere\r\n");
  const auto blocker = [&first](const std::string& kind) {
    const std::string name = first.Path() + "/HELP.DOC";
    std::filesystem::remove_all(name);
    if (kind == "dangling link") std::filesystem::create_symlink(first.Path() + "/gone", name);
    if (kind == "directory") std::filesystem::create_directory(name);
    if (kind == "FIFO") {
      EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
    }
  };
  for (const std::string kind : {"dangling link", "directory", "FIFO"}) {
    blocker(kind);
    EXPECT_EQ(HelpShownWith(first.Path() + ":" + second.Path()), "second") << kind;
  }
  std::filesystem::remove_all(first.Path() + "/HELP.DOC");

  // first/link/.. is elsewhere, not first: a HELP.DOC in first is not the one found.
  std::filesystem::create_directory_symlink(elsewhere.Path() + "/sub", first.Path() + "/link");
  first.Write("HELP.DOC", "first\r\n");
  EXPECT_EQ(HelpShownWith(first.Path() + "/link/..:" + second.Path()), "elsewhere");
  EXPECT_EQ(HelpShownWith(first.Path() + "/link/../sub/..:" + second.Path()), "elsewhere");
}

// A HELP.DOC the reader may not read, as a user who is not root (root reads every
// file), passed over for the next one.
TEST(HelpLookup, PassesOverAFileTheReaderMayNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDirectory first, second, current;
  for (const TempDirectory* dir : {&first, &second, &current}) ASSERT_EQ(chmod(dir->Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(first.Write("HELP.DOC", "first\r\n").c_str(), 0000), 0);
  ASSERT_EQ(chmod(second.Write("HELP.DOC", "second\r\n").c_str(), 0644), 0);
  (void)testing::HelpDirs::Get();  // made here, so that the child leaves nothing behind
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The current directory is searched first: one the other user may enter (the test's
    // own may lie under a directory private to root, as a checkout in mktemp -d does).
    if (chdir(current.Path().c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(HelpShownWith(first.Path() + ":" + second.Path()) == "second" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable HELP.DOC was taken (2: could not become another user)";
}

}  // namespace
}  // namespace lectern
