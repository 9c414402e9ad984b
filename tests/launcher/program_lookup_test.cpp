// Program lookup: the order of the search and of the extensions, names as given, the
// swap file's name with files in use and stale ones, and the choice between a swapped
// and a direct run.
#include "launcher/program_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "support/viewer_rig.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;

// The process's character-type locale for one scope.
class ScopedCharacterLocale {
 public:
  // setlocale hands back a pointer that a later call may overwrite, so the old name is copied into
  // previous_ before the body changes the locale. A name the system lacks gives null and leaves
  // the locale as it was, which Taken() reports.
  explicit ScopedCharacterLocale(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
    taken_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  // The locale belongs to the whole process, so it is put back here even when an ASSERT leaves the
  // test early.
  ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
  bool Taken() const { return taken_; }

 private:
  std::string previous_;
  bool taken_ = false;
};

// The rows fit one rule: stale when the month is more than one below today's month, or the day
// more than one below today's day. On 6/20 a file of 5/2 is stale since 2 < 19, while one of 5/25
// is not, though it is older than yesterday.
TEST(StaleSwapFile, DayAndMonthComparedEachOnTheirOwn) {
  struct Case {
    LocalDate today;
    int month, day;
    bool stale;
  };
  const Case cases[] = {
      {{2024, 6, 10}, 6, 8, true},    {{2024, 6, 10}, 6, 9, false}, {{2024, 6, 10}, 6, 10, false},
      {{2024, 6, 10}, 6, 5, true},    {{2024, 6, 1}, 5, 31, false},  // any day of last month, on the 1st
      {{2024, 6, 1}, 5, 1, false},    {{2024, 6, 1}, 4, 20, true},   // two months before
      {{2024, 1, 15}, 12, 20, false},                                // the year is not compared
      {{2024, 6, 20}, 5, 25, false},                                 // last month, a later day
      {{2024, 6, 20}, 5, 2, true},
  };
  for (const Case& c : cases) {
    // A DOS date in the upper 16 bits, with the time below it left at zero: years since 1980, then
    // month, then day. For 6/8 that is 44 << 9 | 6 << 5 | 8 = 0x58C8, so the stamp is 0x58C80000.
    const std::uint32_t stamp = static_cast<std::uint32_t>((44 << 9 | c.month << 5 | c.day) << 16);
    EXPECT_EQ(IsStaleSwapFile(stamp, c.today), c.stale)
        << c.today.month << "/" << c.today.day << " file " << c.month << "/" << c.day;
  }
}

class LookupTest : public ::testing::Test {
 protected:
  // The old current directory is saved before it is changed, and cwd is made before it is entered.
  // PATH names first and last but not cwd, so a find in cwd comes from the lookup's own search of
  // the current directory. Swap file ages in the tests count from the date set here.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::create_directories(root_.Path() + "/cwd");
    fs::create_directories(root_.Path() + "/first");
    fs::create_directories(root_.Path() + "/last");
    fs::current_path(root_.Path() + "/cwd");
    process_.SetEnv("PATH", root_.Path() + "/first:" + root_.Path() + "/last");
    clock_.SetToday({2024, 6, 10});
    swapDir_ = programs_.SwapDirectory();
  }
  // Runs before the fixture's members are destroyed, so the process has left the temporary tree by
  // the time root_ goes.
  void TearDown() override { fs::current_path(previous_); }
  // The parent directory must exist already: a stream that cannot open its file reports nothing
  // here.
  void Touch(const std::string& relative) { std::ofstream(root_.Path() + "/" + relative) << "x"; }
  // A swap file dated day/month of this year.
  void SwapFile(int digit, int month, int day) {
    const std::string path = swapDir_ + "/lcswap" + std::to_string(digit) + ".$$$";
    // The unnamed stream is closed at the end of this statement, so its write cannot change the
    // file's time after Date has set it.
    std::ofstream(path) << "old";
    Date(path, month, day);
  }
  // An ASSERT that fails in here returns from this helper alone; the calling test is marked failed
  // but goes on.
  static void Date(const std::string& path, int month, int day) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // Noon, with mktime left to decide about summer time, so that an hour's shift cannot move the
    // file to another day.
    local.tm_hour = 12;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  std::string Swap(int digit) const { return swapDir_ + "/lcswap" + std::to_string(digit) + ".$$$"; }

  // The order of these members matters: programs_ is built from root_, and lookup_ from process_,
  // clock_ and programs_, so each must stand after what it uses.
  testing::TempDirectory root_;
  fs::path previous_;
  TestProcess process_;
  FakeClock clock_;
  FakePrograms programs_{root_.Path()};
  ProgramLookup lookup_{process_, clock_, &programs_, 0};
  std::string swapDir_;
  // The answer of the prepare hook in the swapped-run test, which changes it between runs without
  // setting the hook again.
  bool prepareWorks_ = true;
};

TEST_F(LookupTest, SearchOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::string found;  // relative to the root; "=" the name as given; "" nothing
  };
  const Case cases[] = {
      // The extension order wins over the directory order.
      {"TOOL", {"cwd/tool.exe", "last/tool.com"}, "last/tool.com"},
      {"TOOL", {"cwd/tool.exe", "first/tool.exe"}, "cwd/tool.exe"},
      {"TOOL", {"last/TOOL", "first/tool.com"}, "last/TOOL"},  // the name itself before extensions
      {"TOOL", {"cwd/tool", "first/tool"}, "=cwd/tool"},       // as given, not expanded
      {"TOOL.COM", {"first/tool.com"}, "first/tool.com"},
      {"TOOL.BAT", {"first/tool.bat.com"}, ""},    // a dotted name gets no extension
      {"SUB.D/TOOL", {"cwd/sub.d/tool.com"}, ""},  // nor a dotted directory part
      {"SUB.D/TOOL", {"cwd/sub.d/tool"}, "=cwd/sub.d/tool"},
      {"NOTHING", {"first/other"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* dir : {"cwd", "first", "last"}) {
      // Emptied for each case, or a file from an earlier row could be found in place of the
      // expected one.
      fs::remove_all(root_.Path() + "/" + dir);
      fs::create_directories(root_.Path() + "/" + dir);
    }
    for (const char* file : c.files) {
      fs::create_directories(fs::path(root_.Path() + "/" + file).parent_path());
      Touch(file);
    }
    // The loop above removed the directory the process was standing in. The new one of the same
    // name is a different directory, so it has to be entered again.
    fs::current_path(root_.Path() + "/cwd");
    const std::string found = lookup_.FindProgram(c.name);
    // Three forms of answer are checked. A name that matches without an added extension in the
    // current directory comes back relative and spelled as on disk, so TOOL gives "tool"; other
    // finds come back as full canonical paths.
    if (c.found.empty())
      EXPECT_EQ(found, "");
    else if (c.found[0] == '=')
      EXPECT_EQ(found, fs::relative(root_.Path() + "/" + c.found.substr(1), root_.Path() + "/cwd").string());
    else
      EXPECT_EQ(found, fs::canonical(root_.Path() + "/" + c.found).string());
  }
}

TEST_F(LookupTest, DirectoryNamedLikeTheProgramIsFoundAndFailsToRun) {
  fs::create_directory(root_.Path() + "/cwd/tool");
  Touch("first/tool");
  EXPECT_EQ(lookup_.FindProgram("TOOL"), "tool");
  // PosixPrograms takes the place of the fixture's fake so that the result comes from a real
  // attempt to run the directory. The file in first is not tried after it.
  PosixPrograms real(root_.Path());
  ProgramLookup lookup(process_, clock_, &real, 0);
  lookup.RunProgram("TOOL", "", true);
  EXPECT_EQ(lookup.RunResult, 5);
}

TEST_F(LookupTest, SwapFileNames) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> files;  // digit, month, day
    int digit;
    std::vector<int> left;  // digits whose files are still there
  };
  const Case cases[] = {
      {"none", {}, 1, {}},
      {"two in use today", {{1, 6, 10}, {2, 6, 10}}, 3, {1, 2}},
      {"a stale one is erased and its name used", {{1, 6, 5}}, 1, {}},
      {"yesterday's is in use", {{1, 6, 9}, {2, 6, 8}}, 2, {1}},
      {"every name in use: the last is taken",
       {{1, 6, 10}, {2, 6, 10}, {3, 6, 10}, {4, 6, 10}, {5, 6, 10}, {6, 6, 10}, {7, 6, 10}, {8, 6, 10}, {9, 6, 10}},
       9,
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ChooseSwapPath leaves files in use where they are, so those of the case before must be
    // cleared first.
    for (int d = 1; d <= 9; ++d) fs::remove(Swap(d));
    for (const auto& f : c.files) SwapFile(f[0], f[1], f[2]);
    // A new lookup for each case, because the digit reached by one call is kept for the next.
    ProgramLookup lookup(process_, clock_, &programs_, 0);
    EXPECT_EQ(lookup.ChooseSwapPath(), Swap(c.digit));
    // All nine digits are checked, the chosen one too: after a stale file is erased its name is
    // free, as choosing a path does not create the file.
    for (int d = 1; d <= 9; ++d)
      EXPECT_EQ(fs::exists(Swap(d)), std::find(c.left.begin(), c.left.end(), d) != c.left.end()) << d;
  }
}

TEST_F(LookupTest, StaleSwapFileThatWillNotGoIsPassedOver) {
  // A directory of the swap file's name cannot be erased as a file.
  fs::create_directory(Swap(1));
  // Touch takes a path relative to the root, hence the conversion. With a file inside, the
  // directory cannot be removed as an empty one either.
  Touch(fs::relative(Swap(1) + "/inside", root_.Path()).string());
  // Dated last, since creating the file inside has just renewed the directory's own time. The
  // first of June is stale on the tenth.
  Date(Swap(1), 6, 1);
  EXPECT_EQ(lookup_.ChooseSwapPath(), Swap(2));
  EXPECT_TRUE(fs::exists(Swap(1)));
}

TEST_F(LookupTest, DigitStaysWhereItWasLeft) {
  SwapFile(1, 6, 10);
  SwapFile(2, 6, 10);
  EXPECT_EQ(lookup_.ChooseSwapPath(), Swap(3));
  // Names 1 and 2 become free, yet the second call answers 3 again: the search goes on from the
  // kept digit and does not start over at 1. No file was made under 3, so that name is still free.
  fs::remove(Swap(1));
  fs::remove(Swap(2));
  EXPECT_EQ(lookup_.ChooseSwapPath(), Swap(3));
}

TEST_F(LookupTest, NoSwapDirectoryNoSwapPath) {
  programs_.noSwapDirectory = true;
  EXPECT_EQ(lookup_.ChooseSwapPath(), "");
}

TEST_F(LookupTest, SwappedRunWhenPreparedElseDirect) {
  Touch("first/tool");
  std::vector<std::string> events;
  // The hooks write to one list, so the comparisons below check their order as well as their
  // number. They refer to locals of this test and must not be called after it ends.
  lookup_.hooks.prepare = [&](std::uint32_t, std::string_view path) {
    events.push_back("prepare " + fs::path(path).filename().string());
    return !events.empty() && prepareWorks_;
  };
  lookup_.hooks.run = [&](std::string_view path, std::string_view line) -> std::uint16_t {
    events.push_back("run " + fs::path(path).filename().string() + " " + std::string(line));
    return 0;
  };
  lookup_.hooks.release = [&] { events.push_back("release"); };

  prepareWorks_ = true;
  lookup_.RunProgram("TOOL", "a b", false);
  EXPECT_EQ(events, (std::vector<std::string>{"prepare lcswap1.$$$", "run tool a b", "release"}));
  EXPECT_TRUE(programs_.calls.empty());

  events.clear();
  prepareWorks_ = false;
  lookup_.RunProgram("TOOL", "a b", false);
  // A failed prepare is followed by neither run nor release, so prepare has to leave nothing that
  // needs releasing.
  EXPECT_EQ(events, (std::vector<std::string>{"prepare lcswap1.$$$"}));
  ASSERT_EQ(programs_.calls.size(), 1u) << "run directly when the storage cannot be prepared";

  events.clear();
  lookup_.RunProgram("TOOL", "a b", true);
  EXPECT_TRUE(events.empty()) << "-S never prepares";
  // The calls are not cleared between runs: one came from the failed prepare and one from this
  // run.
  EXPECT_EQ(programs_.calls.size(), 2u);
  EXPECT_EQ(lookup_.RunResult, 0);
}

// DOS's limits as the launch line has them: a command line of 126 characters, counted
// before the locale's encoding makes more bytes of them; a program path of any depth.
TEST_F(LookupTest, LimitsOfARunSwappedOrDirect) {
  ScopedCharacterLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.Taken());
  const std::string deep = "d/" + std::string(60, 'e') + "/" + std::string(60, 'e');
  fs::create_directories(root_.Path() + "/" + deep);
  Touch(deep + "/tool");
  // Replaces the fixture's PATH, so the tool can be found only through the deep directory.
  process_.SetEnv("PATH", root_.Path() + "/" + deep);
  const std::string tool = fs::canonical(root_.Path() + "/" + deep + "/tool").string();
  // Guards the premise of the test: a short path would prove nothing about depth.
  ASSERT_GT(tool.size(), 79u);
  std::vector<std::string> swappedRuns;
  lookup_.hooks.prepare = [](std::uint32_t, std::string_view) { return true; };
  lookup_.hooks.run = [&](std::string_view path, std::string_view line) -> std::uint16_t {
    swappedRuns.push_back(std::string(path) + " " + std::string(line));
    return 0;
  };
  lookup_.hooks.release = [] {};
  struct Case {
    std::string parameters;  // code page 437
    std::uint16_t result;
    std::string tail;  // what the program gets; unset: not run
  };
  const std::string accented = std::string(120, 'a') + "caf\x82s!";  // 126 characters, 127 bytes in UTF-8
  const Case cases[] = {
      {std::string(126, 'a'), 0, std::string(126, 'a')},
      {std::string(127, 'a'), 11, ""},
      {accented, 0, std::string(120, 'a') + "caf\u00e9s!"},
      {"", 0, ""},
  };
  for (const bool noSwap : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.parameters.size()) + (noSwap ? " direct" : " swapped"));
      programs_.calls.clear();
      swappedRuns.clear();
      lookup_.RunProgram("TOOL", ShortString(c.parameters), noSwap);
      EXPECT_EQ(lookup_.RunResult, c.result);
      // Each way of running has its own record: direct runs arrive in programs_.calls, swapped
      // ones at the run hook. A refused line must reach neither, and the ASSERT below keeps index
      // 0 from being read when nothing ran.
      const std::size_t runs = noSwap ? programs_.calls.size() : swappedRuns.size();
      ASSERT_EQ(runs, c.result == 0 ? 1u : 0u);
      if (runs == 0) continue;
      if (noSwap) {
        EXPECT_EQ(programs_.calls[0].path, tool);
        EXPECT_EQ(programs_.calls[0].tail, c.tail);
      } else {
        EXPECT_EQ(swappedRuns[0], tool + " " + c.tail);
      }
    }
  }
}

// Names and parameters reach the system in the locale's encoding: looked up and passed
// as the reader's own file names read; a character the locale cannot hold runs nothing.
TEST_F(LookupTest, NamesAndParametersInTheLocalesEncoding) {
  Touch("first/pr\u00fcf");
  Touch("first/\u2190");
  struct Case {
    const char* locale;
    // Octal escapes stand where a letter that is also a hex digit follows: \201 stops after three
    // digits, while \x81F would take in the F. Code 0x81 is u-umlaut in this code page and 0x9A
    // its capital.
    std::string name, parameters;  // code page 437
    std::uint16_t result;
    std::string path;  // relative to the root
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"C.UTF-8", "PR\201F", "caf\x82.txt \232ber", 0, "first/pr\u00fcf", {"caf\u00e9.txt", "\u00dcber"}},
      {"C.UTF-8", "\x1b", "\x07 \x1b[2J", 0, "first/\u2190", {"\u2022", "\u2190[2J"}},  // the glyphs of 27 and 7
      {"C", "PR\201F", "x", 13, "", {}},                                                // no room for u-umlaut in ASCII
      {"C", "TOOL", "caf\x82", 13, "", {}},
      {"C.UTF-8", std::string("A\0B", 3), "", 13, "", {}},  // nothing can carry code 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.name);
    // Set before the run, which converts both name and parameters by it, and restored at the end
    // of each pass, also on continue.
    ScopedCharacterLocale locale(c.locale);
    ASSERT_TRUE(locale.Taken());
    programs_.calls.clear();
    lookup_.RunProgram(ShortString(c.name), ShortString(c.parameters), true);
    EXPECT_EQ(lookup_.RunResult, c.result);
    // An empty path marks a row that must not run: result 13 has to be set without a call to the
    // programs. TOOL does not exist here, but a missing name alone would still be tried, so its
    // row shows the parameters being refused.
    if (c.path.empty()) {
      EXPECT_TRUE(programs_.calls.empty());
      continue;
    }
    ASSERT_EQ(programs_.calls.size(), 1u);
    EXPECT_EQ(programs_.calls[0].path, fs::canonical(root_.Path() + "/" + c.path).string());
    EXPECT_EQ(programs_.calls[0].args, c.args);
  }
}

TEST_F(LookupTest, NotFoundIsStillTriedUnderItsName) {
  programs_.program = [](const FakePrograms::Call& call) { return fs::exists(call.path) ? 0 : 2; };
  lookup_.RunProgram("MISSING", "", true);
  EXPECT_EQ(lookup_.RunResult, 2);
  ASSERT_EQ(programs_.calls.size(), 1u);
  EXPECT_EQ(programs_.calls[0].path, "MISSING");
  // Here the 2 comes from the lookup itself, as the count of calls stays at one.
  lookup_.RunProgram("", "", true);
  EXPECT_EQ(lookup_.RunResult, 2);
  EXPECT_EQ(programs_.calls.size(), 1u) << "an empty name is not run";
}

}  // namespace
}  // namespace lectern
