// DOS names on a case-sensitive file system: component-wise resolution, the search
// along a directory list, and full-path expansion.
#include "pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    old_ = fs::current_path();
    fs::create_directories(root_ + "/Docs/sub");
    fs::create_directories(root_ + "/bin");
    fs::create_directories(root_ + "/dup");
    fs::create_directories(root_ + "/cwd");
    Touch("/Docs/help.doc");
    Touch("/Docs/sub/Notes.TXT");
    Touch("/bin/edit");
    Touch("/dup/read.me");
    Touch("/dup/READ.ME");
    Touch("/dup/Exact");
    Touch("/dup/EXACT");
    fs::current_path(root_ + "/cwd");
  }
  void TearDown() override { fs::current_path(old_); }
  void Touch(const std::string& rel) { std::ofstream(root_ + rel) << "x"; }

  testing::TempDirectory temp_;
  const std::string root_ = temp_.Path();
  fs::path old_;
};

TEST_F(DosFiles, ResolvesEachComponentExactlyElseByUniqueCaseInsensitiveMatch) {
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/Docs/help.doc", "/Docs/help.doc"},
      {"/DOCS/HELP.DOC", "/Docs/help.doc"},
      {"/docs/SUB/notes.txt", "/Docs/sub/Notes.TXT"},
      {"/Docs/missing.doc", std::nullopt},
      {"/dup/Read.Me", std::nullopt},  // two candidates: ambiguous
      {"/dup/EXACT", "/dup/EXACT"},    // exact wins over the other spelling
      {"/DOCS//./HELP.DOC", "/Docs/./help.doc"},
      {"/docs/help.doc/x", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ResolveDosPath(root_ + c.path);
    if (c.expected)
      EXPECT_EQ(got, root_ + *c.expected) << c.path;
    else
      EXPECT_EQ(got, std::nullopt) << c.path;
  }
  EXPECT_EQ(ResolveDosPath("../DOCS/Help.Doc"), "../Docs/help.doc");
  EXPECT_EQ(ResolveDosPath(""), std::nullopt);
}

TEST_F(DosFiles, FileSearchLooksInCurrentDirectoryThenTheList) {
  const std::string list = ":" + root_ + "/nothing:" + root_ + "/Docs:" + root_ + "/bin";
  EXPECT_EQ(FileSearch("HELP.DOC", list), root_ + "/Docs/help.doc");
  EXPECT_EQ(FileSearch("EDIT", list), root_ + "/bin/edit");
  EXPECT_EQ(FileSearch("sub", list), "");  // directories are not files
  EXPECT_EQ(FileSearch("absent", list), "");
  EXPECT_EQ(FileSearch("", list), "");
  Touch("/cwd/Help.doc");
  EXPECT_EQ(FileSearch("HELP.DOC", list), "Help.doc");
  EXPECT_EQ(FileSearch(root_ + "/BIN/EDIT", ""), root_ + "/bin/edit");
}

// A directory of thousands of entries is not read for a name of few letters: each of its
// spellings is looked up instead. The answers are the ones reading gives, in a small
// directory as in a large one: the one spelling there is, none, none for two, a
// dangling link taken as a name (and passed over as no readable file), and a name of
// too many letters to try every spelling of.
TEST_F(DosFiles, CaseInsensitiveMatchesTheSameInSmallAndLargeDirectories) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // written in the directory; "@name": a dangling link
    std::string asked;
    std::string resolved;  // the entry ResolveDosPath gives, or "" for none
    bool readable;         // FindReadableFile takes it
  };
  const std::vector<Case> cases = {
      {"one other spelling", {"help.doc"}, "HELP.DOC", "help.doc", true},
      {"the exact spelling", {"HELP.DOC"}, "HELP.DOC", "HELP.DOC", true},
      {"none", {"HELP.TXT"}, "HELP.DOC", "", false},
      {"two spellings", {"Help.Doc", "HELP.doc"}, "HELP.DOC", "", false},
      {"the exact spelling beside others", {"help.doc", "HELP.DOC", "Help.Doc"}, "HELP.DOC", "HELP.DOC", true},
      {"a dangling link", {"@hElP.dOc"}, "HELP.DOC", "hElP.dOc", false},
      {"digits and marks keep their case", {"read-2.me"}, "READ-2.ME", "read-2.me", true},
      {"too many letters to try", {"manuscriptfile.doc"}, "MANUSCRIPTFILE.DOC", "manuscriptfile.doc", true},
  };
  for (const bool large : {false, true}) {
    const std::string dir = root_ + (large ? "/large" : "/small");
    fs::create_directory(dir);
    if (large) {
      for (int i = 0; i < 600; ++i)
        std::ofstream(dir + "/an-entry-with-a-long-name-to-fill-blocks-" + std::to_string(i));
      // Above 8 KB HELP.DOC's 128 spellings are looked up; a small directory is read.
      struct stat st;
      ASSERT_EQ(stat(dir.c_str(), &st), 0);
      ASSERT_GT(st.st_size, 8192) << "too small a directory to be looked in by spellings";
    }
    for (const Case& c : cases) {
      for (const std::string& file : c.files) {
        if (file.front() == '@')
          fs::create_symlink(dir + "/gone", dir + "/" + file.substr(1));
        else
          std::ofstream(dir + "/" + file) << "x";
      }
      const std::string where = std::string(c.what) + (large ? " (large directory)" : " (small directory)");
      EXPECT_EQ(ResolveDosPath(dir + "/" + c.asked).value_or(""), c.resolved.empty() ? "" : dir + "/" + c.resolved)
          << where;
      EXPECT_EQ(FindReadableFile(c.asked, dir), c.readable ? dir + "/" + c.resolved : "") << where;
      for (const std::string& file : c.files) fs::remove(dir + "/" + (file.front() == '@' ? file.substr(1) : file));
    }
  }
}

// Each directory of the list is taken as ResolveDosPath takes a path: written in another
// case it is still found, doubled and trailing slashes come out of the answer, and a
// directory named twice (by the same name, or once through a link) is looked in once.
TEST_F(DosFiles, TheListsDirectoriesResolvedAsPaths) {
  fs::create_directory_symlink(root_ + "/Docs", root_ + "/docs-link");
  struct Case {
    std::string list;
    std::string found;
  };
  const std::vector<Case> cases = {
      {root_ + "/DOCS", root_ + "/Docs/help.doc"},
      {root_ + "//Docs/", root_ + "/Docs/help.doc"},
      {root_ + "/./Docs", root_ + "/./Docs/help.doc"},
      {root_ + "/bin/../Docs", root_ + "/bin/../Docs/help.doc"},
      {root_ + "/nothing:" + root_ + "/docs-link", root_ + "/docs-link/help.doc"},
      {"../Docs", "../Docs/help.doc"},
      {root_ + "/bin:" + root_ + "/bin:" + root_ + "/Docs", root_ + "/Docs/help.doc"},
      {root_ + "/nothing:" + root_ + "/nothing:../Docs:../Docs", "../Docs/help.doc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileSearch("HELP.DOC", c.list), c.found) << c.list;
    EXPECT_EQ(FindReadableFile("HELP.DOC", c.list), FExpand(c.found)) << c.list;
  }
  // The link and the directory are one: after the link, the directory is not read again
  // (the answer is the link's either way).
  EXPECT_EQ(FileSearch("EDIT", root_ + "/docs-link:" + root_ + "/Docs:" + root_ + "/bin"), root_ + "/bin/edit");
}

TEST_F(DosFiles, FExpandGivesAbsoluteNormalisedPath) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(FExpand("help.doc"), cwd + "/help.doc");
  EXPECT_EQ(FExpand("./a/../b//c/"), cwd + "/b/c");
  EXPECT_EQ(FExpand("/x/./y/../../.."), "/");
  EXPECT_EQ(FExpand(""), cwd);
  // ".." after a link goes up from where the link leads, as the file system goes.
  fs::create_directory_symlink(root_ + "/Docs/sub", root_ + "/cwd/deep");
  const std::string docs = fs::canonical(root_ + "/Docs").string();
  EXPECT_EQ(FExpand("deep/../help.doc"), docs + "/help.doc");
  EXPECT_EQ(FExpand(root_ + "/cwd/deep/./../sub/../help.doc"), docs + "/help.doc");
  EXPECT_EQ(FExpand("deep/Notes.TXT"), cwd + "/deep/Notes.TXT") << "without \"..\" the link stays as written";
  EXPECT_EQ(FExpand("gone/../x"), cwd + "/x") << "a name that is not there is cut as written";
}

}  // namespace
}  // namespace lectern
