// Block marking: B fixes the anchor at the bottom line, the block follows the page.
#include "viewer/block.h"

#include <gtest/gtest.h>

#include "support/viewer_rig.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using testing::Document;
using testing::NumberedLines;
using testing::ViewerRig;

const PcKey kB = Plain('b'), kDown = Extended(scan::kDown), kUp = Extended(scan::kUp), kPgDn = Extended(scan::kPgDn),
            kHome = Extended(scan::kHome), kEnd = Extended(scan::kEnd);

// Which text rows are drawn in MarkAttr, as a string of M and '.' for rows 2..24.
std::string MarkedRows(const ViewerRig& rig) {
  std::string rows;
  for (int row = 2; row <= 24; ++row)
    rows.push_back(rig.toolkit.memory.Attr(40, row) == rig.viewer.scheme.MarkAttr ? 'M' : '.');
  return rows;
}

struct BlockCase {
  const char* name;
  int top;
  std::vector<PcKey> keys;
  int first;
  int last;
  std::string marked;  // rows 2..24 of the page shown at the end
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class Marking : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Marking, TheBlockFollowsTheBottomLine) {
  const BlockCase& c = GetParam();
  ViewerRig rig(Document(NumberedLines(200)));
  rig.Start();
  rig.state().TopLine = static_cast<std::uint16_t>(c.top);
  DrawPage(rig.viewer);
  for (PcKey key : c.keys) rig.terminal.PushKey(key);
  rig.Press({});
  EXPECT_TRUE(rig.state().BlockShown);
  EXPECT_EQ(rig.state().BlockFirst, c.first);
  EXPECT_EQ(rig.state().BlockLast, c.last);
  EXPECT_EQ(MarkedRows(rig), c.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Block, Marking,
    ::testing::Values(
        BlockCase{"JustStartedIsTheBottomLine", 1, {kB}, 23, 23, std::string(22, '.') + "M"},
        // 23..67: from the old bottom line to the bottom line two page steps further.
        BlockCase{"PageDownTwiceMarks45Lines", 1, {kB, kPgDn, kPgDn}, 23, 67, std::string(23, 'M')},
        BlockCase{"UpThreeTimesMarksFourLines", 30, {kB, kUp, kUp, kUp}, 49, 52, std::string(22, '.') + "M"},
        BlockCase{"DownExtendsIt", 1, {kB, kDown, Plain(' ')}, 23, 25, std::string(20, '.') + "MMM"},
        BlockCase{"GoToEndMarksToTheLastLine", 50, {kB, kEnd}, 72, 200, std::string(23, 'M')},
        BlockCase{"GoToStartMarksFromTheFirstBottomLine", 50, {kB, kHome}, 23, 72, std::string(22, '.') + "M"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Block, SecondBHidesItAndMovesNoLongerChangeIt) {
  ViewerRig rig(Document(NumberedLines(200)));
  rig.Start();
  rig.Press({kB, kPgDn, kB});
  EXPECT_FALSE(rig.state().BlockShown);
  EXPECT_EQ(MarkedRows(rig), std::string(23, '.'));
  rig.Press({kPgDn});
  EXPECT_EQ(rig.state().BlockFirst, 23);
  EXPECT_EQ(rig.state().BlockLast, 45);
  // A new block starts at the bottom line then shown.
  rig.Press({kB});
  EXPECT_EQ(rig.state().BlockAnchor, 67);
  EXPECT_EQ(rig.state().BlockFirst, 67);
  EXPECT_EQ(rig.state().BlockLast, 67);
}

// Once the output scope question has stopped its growth, the block keeps its range.
TEST(Block, FrozenBlockStaysWhereItWas) {
  ViewerRig rig(Document(NumberedLines(200)));
  rig.Start();
  rig.Press({kB, kPgDn});
  rig.state().BlockGrowing = false;
  rig.Press({kPgDn, kDown, kUp});
  EXPECT_EQ(rig.state().BlockFirst, 23);
  EXPECT_EQ(rig.state().BlockLast, 45);
  // Rows 2..24 show lines 45..67: only line 45 is marked.
  EXPECT_EQ(MarkedRows(rig), "M" + std::string(22, '.'));
}

// The return to the bookmark does not move the block; the next move does.
TEST(Block, BookmarkReturnLeavesTheRange) {
  ViewerRig rig(Document(NumberedLines(200)));
  rig.Start();
  rig.Press({Plain('s'), kPgDn, kPgDn, kB, Plain(plain::kCtrlS)});
  EXPECT_EQ(rig.state().TopLine, 1);
  EXPECT_EQ(rig.state().BlockFirst, 67);
  EXPECT_EQ(rig.state().BlockLast, 67);
  rig.Press({kDown});
  EXPECT_EQ(rig.state().BlockFirst, 24);
  EXPECT_EQ(rig.state().BlockLast, 67);
}

}  // namespace
}  // namespace lectern
