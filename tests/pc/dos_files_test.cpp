// DOS names on a case-sensitive file system: component-wise resolution, the search
// along a directory list, and full-path expansion.
#include "pc/dos_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
