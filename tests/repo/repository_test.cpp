// The repository as a newcomer gets it: everything its tests and benchmarks read lies
// inside it, and each make target installs the packages it needs (and no more) before
// anything configures the build.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lectern::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = LECTERN_SOURCE_DIR;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

TEST(Repository, ReadsNothingBesideItself) {
  // Paths that climb out of the checkout: a clone with nothing beside it has nothing there.
  const std::vector<std::string> outward = {std::string("..") + "/shared", std::string("SOURCE_DIR}") + "/..",
                                            std::string("SOURCE_DIR \"") + "/.."};
  std::vector<fs::path> files = {kSource + "/CMakeLists.txt", kSource + "/Makefile"};
  for (const char* dir : {"tests", "bench", "fuzz", "scripts", ".ci", "src", "tools"}) {
    if (!fs::is_directory(kSource + "/" + dir)) continue;
    for (auto it = fs::recursive_directory_iterator(kSource + "/" + dir); it != fs::recursive_directory_iterator();
         ++it) {
      const std::string name = it->path().filename().string();
      // Installed packages and the seed inputs are not the repository's own text.
      if (it->is_directory() && (name == "node_modules" || name == "corpus" || name == "corpora")) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) files.push_back(it->path());
    }
  }
  for (const fs::path& file : files) {
    std::istringstream lines(ReadText(file));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      for (const std::string& needle : outward)
        EXPECT_EQ(line.find(needle), std::string::npos)
            << fs::relative(file, kSource).string() << ":" << number << ": " << line;
    }
  }
  // What the round trip and the compression benchmark read.
  for (const char* corpus : {"faq.txt", "bashman.txt", "README.md"})
    EXPECT_TRUE(fs::is_regular_file(std::string(LECTERN_CORPORA_DIR) + "/" + corpus)) << corpus;
  EXPECT_EQ(fs::path(LECTERN_CORPORA_DIR).lexically_relative(kSource).string().find(".."), std::string::npos);
}

// The packages that make would install for target: the lists named on its install-deps
// lines (none named: every list), read from scripts/packages/.
std::set<std::string> PackagesFor(const std::string& target, const std::string& scratch) {
  const std::string log = scratch + "/make-n-" + target;
  const std::string command =
      "make -n -C '" + kSource + "' BUILD='" + scratch + "/build-" + target + "' " + target + " > '" + log + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadText(log);
  std::set<std::string> packages;
  std::istringstream lines(ReadText(log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("scripts/install-deps");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + std::string("scripts/install-deps").size()));
    std::vector<std::string> lists((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
    if (lists.empty()) {
      for (const auto& entry : fs::directory_iterator(kSource + "/scripts/packages"))
        if (entry.path().extension() == ".txt") lists.push_back(entry.path().stem().string());
    }
    for (const std::string& list : lists) {
      std::istringstream text(ReadText(kSource + "/scripts/packages/" + list + ".txt"));
      EXPECT_TRUE(fs::is_regular_file(kSource + "/scripts/packages/" + list + ".txt")) << list;
      for (std::string row; std::getline(text, row);) {
        if (row.starts_with("#")) continue;
        std::istringstream names(row);
        for (std::string name; names >> name;) packages.insert(name);
      }
    }
  }
  return packages;
}

TEST(Makefile, EachTargetInstallsWhatItNeedsAndNoMore) {
  const TempDirectory scratchDir;
  const std::string& scratch = scratchDir.Path();
  ASSERT_FALSE(scratch.empty());
  struct Case {
    std::string target;
    std::vector<std::string> needed;
    std::vector<std::string> notNeeded;
  };
  // Building and running the viewer takes the compiler, CMake and ncurses; the browser,
  // Emscripten, a print spooler and clang are for the tests, the web page and fuzzing.
  const std::vector<std::string> heavy = {"chromium", "emscripten", "nodejs", "cups", "clang", "libgtest-dev"};
  const std::vector<Case> cases = {
      {"all", {"g++", "cmake", "make", "libncurses-dev", "zlib1g-dev"}, heavy},
      {"run", {"g++", "cmake", "make", "libncurses-dev", "zlib1g-dev"}, heavy},
      {"test",
       {"g++", "libgtest-dev", "libgmock-dev", "libvterm-dev", "ncal", "cups", "emscripten", "chromium", "nodejs"},
       {"clang"}},
      {"web", {"g++", "emscripten", "node-acorn", "libzopfli-dev"}, {"chromium", "cups", "clang", "libgtest-dev"}},
      {"install", {"g++", "emscripten"}, {"chromium", "cups", "clang", "libgtest-dev"}},
      {"bench", {"g++", "libvterm-dev", "less"}, {"chromium", "emscripten", "cups", "clang"}},
      {"fuzz", {"clang", "libclang-rt-14-dev"}, {"chromium", "emscripten", "cups"}},
      {"format", {"clang-format"}, heavy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("make " + c.target);
    const std::set<std::string> packages = PackagesFor(c.target, scratch);
    for (const std::string& p : c.needed) EXPECT_TRUE(packages.count(p)) << p << " is not installed";
    for (const std::string& p : c.notNeeded) EXPECT_FALSE(packages.count(p)) << p << " is installed";
  }
}

// make -j runs a target's prerequisites side by side: the build must not be configured
// while its packages are still going in. The Makefile runs here with install-deps, cmake
// and the rest replaced by stand-ins that note what they see: install-deps holds on for
// a moment (or until a cmake beside it has shown itself), and cmake notes whether it ran
// before install-deps was done.
TEST(Makefile, ConfiguresOnlyOnceThePackagesAreIn) {
  const TempDirectory scratchDir;
  const std::string& scratch = scratchDir.Path();
  ASSERT_FALSE(scratch.empty());
  const std::string stubs = scratch + "/stubs";
  fs::create_directories(stubs);
  WriteScript(
      stubs + "/cmake",
      "#!/bin/sh\n"
      "[ -e \"$STATE/deps-done\" ] || touch \"$STATE/cmake-before-deps\"\n"
      "while [ $# -gt 0 ]; do\n"
      "  case \"$1\" in\n"
      "    -B) mkdir -p \"$2\" && touch \"$2/CMakeCache.txt\" ;;\n"
      "    --build) mkdir -p \"$2/bin\" && printf '#!/bin/sh\\n' > \"$2/bin/lectern\" && chmod +x \"$2/bin/lectern\" ;;\n"
      "  esac\n"
      "  shift\n"
      "done\n");
  for (const char* tool : {"ctest", "node"}) WriteScript(stubs + "/" + tool, "#!/bin/sh\nexit 0\n");

  const std::vector<std::string> targets = {"all", "run", "test", "web", "bench", "bench-web", "install"};
  std::string command;
  for (const std::string& target : targets) {
    const std::string dir = scratch + "/" + target;
    fs::create_directories(dir + "/scripts");
    fs::copy_file(kSource + "/Makefile", dir + "/Makefile");
    WriteScript(dir + "/scripts/install-deps",
                "#!/bin/sh\n"
                "i=0\n"
                "while [ $i -lt 10 ] && [ ! -e \"$STATE/cmake-before-deps\" ]; do sleep 0.05; i=$((i + 1)); done\n"
                "touch \"$STATE/deps-done\"\n");
    command += "(cd '" + dir + "' && STATE='" + dir + "' PATH='" + stubs + "':\"$PATH\" make -j8 " + target +
               " PREFIX='" + dir + "/prefix' > make.log 2>&1; echo $? > make.status) & ";
  }
  command += "wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const std::string& target : targets) {
    SCOPED_TRACE("make -j8 " + target);
    const std::string dir = scratch + "/" + target;
    EXPECT_EQ(ReadText(dir + "/make.status"), "0\n") << ReadText(dir + "/make.log");
    EXPECT_TRUE(fs::exists(dir + "/deps-done")) << ReadText(dir + "/make.log");
    EXPECT_FALSE(fs::exists(dir + "/cmake-before-deps")) << ReadText(dir + "/make.log");
  }
}

}  // namespace
}  // namespace lectern::testing
