// The lectern-bind command line: outputs, atomic writes, the bound executable, the dump,
// exit codes and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/cli.h"
#include "bind_helpers.h"
#include "cli_fixture.h"
#include "store/image_file.h"
#include "support/test_support.h"

namespace lectern::bind {
namespace {

namespace fs = std::filesystem;

using testing::Outcome;

// Runs the binder's command line inside the test process, with string streams for its output, and
// checks the exit code, the messages and the files left in a directory made for the test. Within a
// test one run often feeds the next: a source is bound to an image or a reader, and that file is
// then read back, executed, dumped, damaged or used as a viewer. So the order of steps in a test
// matters, while tests share no files. The refusals are tables of cases, each pairing arguments or
// a source with the text the message must hold.
class Cli : public testing::CliDirectory {
 protected:
  // A viewer to bind to: a program with the viewer's mark that exits at once, which shows
  // that the result still runs.
  void CopyViewer(const std::string& name) const { fs::copy_file(LECTERN_TEST_VIEWER, Path(name)); }
};

TEST_F(Cli, WritesTheImageAndARunnableReader) {
  Write("book.lsrc", "@@section One\nfirst\n@@section Two\nsecond\n");
  CopyViewer("viewer");
  Outcome r = Bind({Path("book.lsrc"), "-o", Path("book.img"), "--exe", Path("book"), "--viewer", Path("viewer")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  std::string imageBytes = Read("book.img");
  // An assertion that ends the test, since Manuscript below gets a bare pointer and cannot tell
  // how many bytes lie behind it.
  ASSERT_EQ(imageBytes.size(), image::kImageSize);
  std::vector<std::uint8_t> img(imageBytes.begin(), imageBytes.end());
  EXPECT_EQ(testing::ReadBack(img), (std::vector<std::string>{"first", "second"}));
  // The source has no @@title, so the short title comes out as the file name without its
  // extension.
  EXPECT_EQ(image::Manuscript(img.data()).ShortTitle(), "book");

  std::string exe = Read("book");
  std::vector<std::uint8_t> exeBytes(exe.begin(), exe.end());
  image::Extracted found = image::ExtractImage(exeBytes);
  ASSERT_EQ(found.error, image::ExtractError::kNone);
  // The viewer's bytes, then zeros up to the page where the image starts.
  const std::uintmax_t viewerSize = fs::file_size(Path("viewer"));
  // Integer division rounds up to a whole multiple: were the alignment 4096, a viewer of 10,000
  // bytes would give (10,000 + 4095) / 4096 = 3, times 4096 = 12,288. A size that is already a
  // multiple stays as it is.
  EXPECT_EQ(found.programSize,
            (viewerSize + image::kImageAlignment - 1) / image::kImageAlignment * image::kImageAlignment);
  EXPECT_TRUE(std::equal(found.image.begin(), found.image.end(), img.begin(), img.end()));
  EXPECT_NE(fs::status(Path("book")).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The quotes keep the shell from splitting the path at a space. A result of 0 means that the
  // shell found the program and that it exited with 0, so the attached image does not stop it from
  // loading.
  EXPECT_EQ(std::system(("'" + Path("book") + "'").c_str()), 0);

  // Binding to a reader that already carries a manuscript replaces it.
  Write("other.lsrc", "another\n");
  r = Bind({Path("other.lsrc"), "--exe", Path("again"), "--viewer", Path("book")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // Images have one fixed size whatever their text, so equal sizes show the old image gone. Had
  // the new one been appended after it, this file would be larger by at least an image.
  EXPECT_EQ(fs::file_size(Path("again")), fs::file_size(Path("book")));
  // Without --viewer, the lectern beside lectern-bind.
  CopyViewer("lectern");
  // Bind passes the test's directory as the place where lectern-bind lies, which is why the copy
  // named lectern is found there.
  r = Bind({Path("other.lsrc"), "--exe", Path("third")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(fs::file_size(Path("third")), fs::file_size(Path("again")));
  EXPECT_EQ(std::system(("'" + Path("third") + "'").c_str()), 0);
}

TEST_F(Cli, ChecksWithoutOutputsAndReadsStandardInput) {
  Write("a.lsrc", "one\ntwo\n");
  Outcome r = Bind({Path("a.lsrc")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // With neither -o nor --exe the source is still bound in full, and its figures go to standard
  // output as the report.
  EXPECT_NE(r.out.find("a.lsrc: 2 lines, 0 sections"), std::string::npos) << r.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.lsrc"}));

  // "-" is standard input.
  int saved = dup(0);
  int fd = open(Path("a.lsrc").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // RunCli runs in this very process, so descriptor 0 itself has to point at the file during the
  // call. The spare descriptor can be closed at once, because 0 keeps the file open.
  dup2(fd, 0);
  close(fd);
  r = Bind({"-", "-o", Path("in.img")});
  // Put back before any assertion on the result: a failed ASSERT returns from the test, and later
  // tests would then inherit the file as their standard input.
  dup2(saved, 0);
  close(saved);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  std::string bytes = Read("in.img");
  std::vector<std::uint8_t> img(bytes.begin(), bytes.end());
  EXPECT_EQ(testing::ReadBack(img), (std::vector<std::string>{"one", "two"}));
}

TEST_F(Cli, DumpsImagesAndReaders) {
  Write("a.lsrc", "@@title A\n{b}x{/b}\n");
  CopyViewer("viewer");
  ASSERT_EQ(Bind({Path("a.lsrc"), "-o", Path("a.img"), "--exe", Path("a"), "--viewer", Path("viewer")}).code, 0);
  Outcome fromImage = Bind({"--dump", Path("a.img")});
  Outcome fromExe = Bind({"--dump", Path("a")});
  EXPECT_EQ(fromImage.code, kExitOk);
  // The dump gives the source back character for character, directive and style span included.
  EXPECT_EQ(fromImage.out, "@@title A\n{b}x{/b}\n");
  EXPECT_EQ(fromExe.out, fromImage.out);
  // With --dump, -o names the file for the text, not for an image.
  ASSERT_EQ(Bind({"--dump", Path("a"), "-o", Path("a.txt")}).code, kExitOk);
  EXPECT_EQ(Read("a.txt"), fromImage.out);

  // Output that does not reach standard output is a failure, with a message.
  // Said once, also when the image itself was to go there.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dump", Path("a.img")}, std::vector<std::string>{"--help"},
        std::vector<std::string>{Path("a.lsrc"), "-o", "-"},
        std::vector<std::string>{"--dump", Path("a.img"), "-o", "-"}}) {
    std::ostringstream full, err;
    // With badbit set, each write to the stream fails from the start, as on a full disk. Bind
    // makes streams of its own, so RunCli is called directly here.
    full.setstate(std::ios::badbit);
    EXPECT_EQ(RunCli(args, dir_, full, err), kExitFailure) << args[0];
    // Compares the whole error text, so a second copy of the message would fail the test as well.
    EXPECT_EQ(err.str(), "lectern-bind: cannot write standard output\n") << args[0];
  }

  // The bare viewer carries the viewer's mark but no image, which must be told apart from a
  // damaged one.
  Outcome none = Bind({"--dump", Path("viewer")});
  EXPECT_EQ(none.code, kExitFailure);
  EXPECT_NE(none.err.find("no manuscript attached"), std::string::npos);
  std::string damaged = Read("a");
  // Flipping one bit leaves the file's size and layout as they were, so the change can be noticed
  // only by a check of the contents.
  damaged[damaged.size() - 100] ^= 1;
  Write("damaged", damaged);
  Outcome bad = Bind({"--dump", Path("damaged")});
  EXPECT_EQ(bad.code, kExitFailure);
  EXPECT_NE(bad.err.find("manuscript image damaged"), std::string::npos);

  // A file of the image's size that is no image, and a reader whose image is intact as
  // carried but holds no manuscript's header, are refused, not decoded.
  std::string noise(image::kImageSize, '\0');
  std::uint32_t seed = 7;
  // A linear congruential generator, wrapping modulo 2^32. The fixed seed gives the same noise on
  // each run, and the top byte is taken because the low bits of such a generator repeat after
  // short periods.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // The count is stored low byte first: 0x10 + 0x27 * 256 = 16 + 9984 = 10,000. That is under the
  // limit of 16,800, so the line count alone does not give the noise away.
  noise[image::kLineCount] = '\x10';
  noise[image::kLineCount + 1] = '\x27';  // 10,000 lines: a later check must catch it
  Write("noise.img", noise);
  std::string header = Read("a.img");
  // Both bytes 0xFF make the count 65535, the number the last check of this test looks for in the
  // message.
  header[image::kLineCount] = header[image::kLineCount + 1] = '\xFF';
  std::string viewer = Read("viewer");
  // The header is changed before attaching, not inside a finished reader. Changed afterwards, the
  // reader would be refused as damaged, like the one above, and the header check would not be
  // reached.
  std::vector<std::uint8_t> reader = image::AttachImage(std::vector<std::uint8_t>(viewer.begin(), viewer.end()),
                                                        std::vector<std::uint8_t>(header.begin(), header.end()));
  Write("odd", std::string(reader.begin(), reader.end()));
  for (const char* name : {"noise.img", "odd"}) {
    Outcome r = Bind({"--dump", Path(name)});
    EXPECT_EQ(r.code, kExitFailure) << name;
    EXPECT_TRUE(r.out.empty()) << name;  // no dump at all
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the message must begin with the program and the file.
    EXPECT_EQ(r.err.rfind("lectern-bind: " + Path(name) + ": not a manuscript image (", 0), 0u) << r.err;
  }
  EXPECT_NE(Bind({"--dump", Path("odd")}).err.find("(line count 65535, the most is 16,800)\n"), std::string::npos);
}

// Standard output on a terminal takes text (a dump, the figures) but not the binary
// image or reader, whose stray control codes would upset the terminal.
TEST_F(Cli, BinaryOutputIsNotWrittenToATerminal) {
  Write("a.lsrc", "@@title A\n{b}x{/b}\n");
  CopyViewer("viewer");
  // Made first, as two of the cases dump this image and the last check compares against it.
  ASSERT_EQ(Bind({Path("a.lsrc"), "-o", Path("a.img")}).code, kExitOk);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;  // what the message holds; empty for none
  } cases[] = {
      {{Path("a.lsrc"), "-o", "-"}, kExitFailure, "standard output is a terminal; the image is not written there"},
      {{Path("a.lsrc"), "--exe", "-", "--viewer", Path("viewer")},
       kExitFailure,
       "standard output is a terminal; the reader is not written there"},
      {{"--dump", Path("a.img"), "-o", "-"}, kExitOk, ""},
      {{"--dump", Path("a.img")}, kExitOk, ""},
      {{"--stats", Path("a.lsrc")}, kExitOk, ""},
      {{Path("a.lsrc"), "-o", Path("b.img")}, kExitOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::ostringstream out, err;
    // A string stream is no terminal, so the flag says it in its place.
    EXPECT_EQ(RunCli(c.args, dir_, out, err, /*outIsTerminal=*/true), c.code) << err.str();
    if (*c.err) {
      EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
      // A refusal has to come before the first byte: part of an image on the terminal would do the
      // harm already.
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_EQ(err.str(), "");
    }
  }
  // The terminal matters only for what goes to standard output; an image written to a file has the
  // same bytes as without one.
  EXPECT_EQ(Read("b.img"), Read("a.img"));
}

TEST_F(Cli, FailuresLeaveNoOutputBehind) {
  fs::create_directory(Path("adir"));
  CopyViewer("viewer");
  std::string lines16801;
  // One line more than the 16,800 an image can hold.
  for (int k = 0; k < 16801; ++k) lines16801 += "x\n";
  struct Case {
    const char* name;
    std::string source;
    std::string out;      // the image's path, relative to the directory
    std::string message;  // found in the error output
  };
  // Places are line and column, both from 1, with columns counted in characters: "the " takes
  // columns 1 to 4, so the unmappable character stands at 2:5.
  const std::vector<Case> cases = {
      {"unmappable", "ok\nthe \u4e2d\n", "o.img", "src:2:5: '\u4e2d' (U+4E2D) has no code page 437 form"},
      {"unterminated span", "{i}open\n", "o.img", "src:1:1: the {i} span is not closed on its line"},
      {"unknown directive", "@@chapter 1\n", "o.img", "src:1:1: unknown directive @@chapter"},
      {"over a limit", "@@title " + std::string(31, 'x') + "\ny\n", "o.img",
       "src:1: the short title is 31 characters long"},
      {"too many lines", lines16801, "o.img", "src: too many lines: 16801"},
      {"missing directory", "fine\n", "missing/o.img",
       "cannot write " + Path("missing/o.img") + ": its directory " + Path("missing") + " does not exist"},
      {"output is a directory", "fine\n", "adir", "cannot write " + Path("adir") + ": it is a directory"},
  };
  for (const Case& c : cases) {
    Write("src", c.source);
    // Both outputs are asked for in each case. The reader's path is good throughout, so a failure
    // over the image alone must hold the reader back too.
    Outcome r = Bind({Path("src"), "-o", Path(c.out), "--exe", Path("reader"), "--viewer", Path("viewer")});
    EXPECT_EQ(r.code, kExitFailure) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // Comparing the complete listing also catches temporary files left behind, not just finished
    // outputs.
    EXPECT_EQ(Files(), (std::vector<std::string>{"adir", "src", "viewer"})) << c.name;
  }

  // A file already in place stays as it was when binding fails.
  Write("keep.img", "old");
  Write("src", "{b}\n");
  EXPECT_EQ(Bind({Path("src"), "-o", Path("keep.img")}).code, kExitFailure);
  EXPECT_EQ(Read("keep.img"), "old");

  Outcome missing = Bind({Path("nothing.lsrc"), "-o", Path("o.img")});
  EXPECT_EQ(missing.code, kExitFailure);
  EXPECT_NE(missing.err.find("cannot read " + Path("nothing.lsrc") + ": No such file or directory"), std::string::npos);
  Outcome directory = Bind({Path("adir")});
  EXPECT_NE(directory.err.find("it is a directory"), std::string::npos);
  // Writing the image would destroy the source, so the run must refuse; the source's text is
  // compared afterwards.
  Outcome sameFile = Bind({Path("src"), "-o", Path("src")});
  EXPECT_EQ(sameFile.code, kExitFailure);
  EXPECT_NE(sameFile.err.find("is the source file"), std::string::npos);
  EXPECT_EQ(Read("src"), "{b}\n");
  Write("good", "fine\n");
  // The directory holds a file named viewer but none named lectern, so the default finds nothing.
  Outcome noViewer = Bind({Path("good"), "--exe", Path("reader")});
  EXPECT_NE(noViewer.err.find("name the viewer with --viewer"), std::string::npos) << noViewer.err;
  // Only a Lectern viewer can be the viewer: not a text, not another program, not the
  // binder (this test program holds all of it).
  const struct {
    std::string viewer, message;
  } notViewers[] = {
      {Path("good"), "cannot be the viewer: it is not an executable program"},
      {"/bin/true", "cannot be the viewer: it is not a Lectern viewer (it carries no viewer mark)"},
      {"/proc/self/exe", "cannot be the viewer: it is not a Lectern viewer (it carries no viewer mark)"},
  };
  for (const auto& v : notViewers) {
    Outcome r = Bind({Path("good"), "--exe", Path("reader"), "--viewer", v.viewer});
    EXPECT_EQ(r.code, kExitFailure) << v.viewer;
    EXPECT_NE(r.err.find(v.viewer + " " + v.message), std::string::npos) << r.err;
  }
  // Covers the run without a viewer and the three with a wrong one together, as they all name the
  // same output.
  EXPECT_FALSE(fs::exists(Path("reader")));
}

TEST_F(Cli, ReportsEveryErrorOnALineOfItsOwn) {
  std::string counts, layout, many;
  for (int k = 0; k < 4; ++k) counts += "@@title-line t\n";
  for (int k = 0; k < 11; ++k) counts += "@@info i\n";
  counts += "x\n";
  // Too many lines, and too many bytes: 16,801 distinct lines of eight letters, upper and
  // lower case by turns, that nothing stores in fewer than nine bytes.
  layout = "@@phrases off\n";
  for (int k = 0; k < 16801; ++k) {
    // Writes k in base 26, lowest digit first, so different k give different lines. For k = 27 the
    // digits are 1, 1 and six zeros, which makes "BbAaAaAa".
    for (int i = 0, rest = k; i < 8; ++i, rest /= 26) layout += static_cast<char>((i % 2 ? 'a' : 'A') + rest % 26);
    layout += '\n';
  }
  for (int k = 0; k < 52; ++k) many += "x{/b}\n";
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> err;  // its lines after "src", or with more than 50, the last
  };
  // The bytes in the layout case follow from its source: 16,801 lines of nine bytes are 151,209,
  // less the 129,024 the blocks hold leaves 22,185. A change to how text is stored or to the size
  // of the blocks changes this number.
  const std::vector<Case> cases = {
      {"from the parser",
       "x{/b}\n@@foo\n",
       {":1:2: {/b} closes no open span; write {{/b} for the text {/b}",
        ":2:1: unknown directive @@foo (write @@@foo for a text line that starts with @@foo)"}},
      {"counts, at the first line over",
       counts,
       {":4: too many title lines: 4, the most is 3 (1 over)",
        ":15: too many information lines: 11, the most is 10 (1 over)"}},
      // The layout's errors come back as one text.
      {"from the layout",
       layout,
       {": too many lines: 16801 text lines and 0 backdrop lines make 16801, the most is 16800 (1 over)",
        ": the text does not fit: it needs 22185 bytes more than the two text blocks hold (129024 bytes)"}},
      {"more than fifty", many, {"lectern-bind: 2 more errors"}},
  };
  for (const Case& c : cases) {
    Write("src", c.source);
    std::string err = Bind({Path("src")}).err;
    ASSERT_FALSE(err.empty()) << c.name;
    EXPECT_EQ(err.back(), '\n') << c.name;
    std::vector<std::string> lines;
    // Each step lands just past a newline. Since the text ends with one, the last step lands on
    // err.size() and ends the loop: "ab\nc\n" goes 0, 3, 5.
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
      lines.push_back(err.substr(at, err.find('\n', at) - at));
    }
    // 52 errors give 50 lines and one that counts the other 2. That closing line starts with the
    // program's name, not the source's, so it is compared before the path is put in front.
    if (lines.size() > 50) {
      EXPECT_EQ(lines.size(), 51u) << c.name;
      EXPECT_EQ(lines.back(), c.err[0]) << c.name;
      continue;
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.err) expected.push_back(Path("src") + line);
    EXPECT_EQ(lines, expected) << c.name;
  }
}

TEST_F(Cli, CommandLine) {
  Outcome help = Bind({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_EQ(help.out.rfind("Usage: lectern-bind", 0), 0u);
  Outcome version = Bind({"--version"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_EQ(version.out.rfind("lectern-bind ", 0), 0u);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The files named here do not exist, yet the usage message is expected and not a failed read:
  // the arguments are judged before any file is opened.
  const Case cases[] = {
      {{}, "no SOURCE given"},
      {{"a", "b"}, "one SOURCE only"},
      {{"--frobnicate", "a"}, "unknown option --frobnicate"},
      {{"a", "-o"}, "option -o needs a value"},
      {{"a", "--viewer", "v"}, "--viewer goes only with --exe"},
      {{"--dump", "x", "a"}, "--dump takes no SOURCE"},
      {{"--dump", "x", "--exe", "y"}, "--dump goes only with -o"},
      {{"a", "--replace=\u4e2d"}, "--replace takes one character"},
      {{"a", "--stats=yes"}, "option --stats takes no value"},
      {{"a.md", "--markdown", "--plain"}, "--markdown and --plain exclude each other"},
      {{"a.md", "--sections=3"}, "--sections takes 1 or 2"},
      {{"a.txt", "--sections=2"}, "--sections goes only with a Markdown source"},
      {{"a.md", "--plain", "--sections", "1"}, "--sections goes only with a Markdown source"},
      {{"a", "--width", "19"}, "--width takes a number of columns from 20 to 255"},
      {{"a", "--width=x"}, "--width takes a number of columns from 20 to 255"},
      {{"--dump", "x", "--width", "40"}, "--dump goes only with -o"},
      {{"a", "--markdown=yes"}, "option --markdown takes no value"},
  };
  for (const Case& c : cases) {
    Outcome r = Bind(c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try 'lectern-bind --help'"), std::string::npos);
  }

  Write("r.lsrc", "an \u4e2d\n");
  // The value of -o is joined to the option in one argument here, the other spelling the command
  // line takes.
  ASSERT_EQ(Bind({Path("r.lsrc"), "--replace=#", "-o" + Path("r.img")}).code, kExitOk);
  std::string bytes = Read("r.img");
  std::vector<std::uint8_t> img(bytes.begin(), bytes.end());
  EXPECT_EQ(testing::ReadBack(img)[0], "an #");
}

// The name says Markdown, or the options do; messages name the Markdown's places.
TEST_F(Cli, ReadsMarkdownByNameOrByOption) {
  const std::string book = "# One\n\nSome *text*.\n\n# Two\n\nMore, bad: \u4e2d\n";
  for (const char* name : {"book.md", "BOOK.MARKDOWN"}) Write(name, book);
  Write("book.txt", book);
  struct Case {
    std::vector<std::string> args;
    std::string report;  // the check's report, or the error
  };
  // With --replace the bad character gets a substitute and the run reports its figures; without it
  // the same text fails. Under --plain the "#" lines are ordinary text, so there are no sections.
  const Case cases[] = {
      {{Path("book.md"), "--replace"}, "2 sections (2 titled)"},
      {{Path("BOOK.MARKDOWN"), "--replace"}, "2 sections (2 titled)"},
      {{Path("book.txt"), "--markdown", "--replace"}, "2 sections (2 titled)"},
      {{Path("book.md"), "--plain", "--replace"}, "0 sections"},
      {{Path("book.md")}, Path("book.md") + ":7:12: '\u4e2d' (U+4E2D) has no code page 437 form"},
      {{"-", "--markdown"}, "(standard input):7:12: '\u4e2d' (U+4E2D)"},
  };
  for (const Case& c : cases) {
    Outcome r;
    if (c.args[0] == "-") {
      // Standard input, from book.txt.
      int saved = dup(0);
      int fd = open(Path("book.txt").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      dup2(fd, 0);
      close(fd);
      r = Bind(c.args);
      dup2(saved, 0);
      close(saved);
    } else {
      r = Bind(c.args);
    }
    // Figures go to one stream and errors to the other; joining them lets one field serve both
    // kinds of case.
    EXPECT_NE((r.out + r.err).find(c.report), std::string::npos) << ::testing::PrintToString(c.args) << "\n"
                                                                 << r.out << r.err;
  }
  // --width fills a plain source too.
  Write("long.txt", "one two three four five six seven eight nine ten eleven twelve\n");
  ASSERT_EQ(Bind({Path("long.txt"), "--width", "20", "-o", Path("long.img")}).code, kExitOk);
  std::string bytes = Read("long.img");
  std::vector<std::uint8_t> img(bytes.begin(), bytes.end());
  // "five six seven eight" is exactly 20 columns and stays whole, while "one two three four" has
  // 18 and would need 23 with the next word.
  EXPECT_EQ(testing::ReadBack(img),
            (std::vector<std::string>{"one two three four", "five six seven eight", "nine ten eleven", "twelve"}));
}

}  // namespace
}  // namespace lectern::bind
