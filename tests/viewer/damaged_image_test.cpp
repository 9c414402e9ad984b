// The viewer trusts the image's layout, but whatever its bytes say it must never read
// outside the image or write outside the screen. These tests scramble an image and
// drive the viewer over it; the sanitizer build turns a stray access into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "store/image.h"
#include "support/viewer_rig.h"
#include "viewer/bars.h"
#include "viewer/renderer.h"

namespace lectern {
namespace {

using testing::Document;
using testing::NumberedLines;
using testing::ViewerRig;

// Random bytes with a line end now and then, so that lines have all kinds of lengths.
void Scramble(std::uint8_t* bytes, std::size_t count, std::minstd_rand& random) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned r = random();
    bytes[i] = r % 23 == 0 ? image::kLineEnd : static_cast<std::uint8_t>(r >> 8);
  }
}

void PutWord(std::uint8_t* image, std::size_t offset, unsigned value) {
  image[offset] = static_cast<std::uint8_t>(value);
  image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Text blocks, phrase table, line index and the fields the renderer reads, all noise;
// the index points anywhere in a block, also into its last bytes.
void ScrambleText(std::uint8_t* image, std::minstd_rand& random) {
  Scramble(image + image::kBlockAOffset, 2 * image::kBlockSize + image::kPhraseTableSize, random);
  for (unsigned k = 1; k <= 64; ++k)
    PutWord(image, image::kLineIndexBase + 2 * k, k % 8 == 0 ? image::kBlockSize - k : random() % image::kBlockSize);
  image[image::kIndent] = static_cast<std::uint8_t>(random());
  image[image::kPhraseCoding] = static_cast<std::uint8_t>(random() % 2);
  image[image::kPageBreakChar] = static_cast<std::uint8_t>(random());
  PutWord(image, image::kSplitLine, random() % 64);
}

std::vector<std::uint8_t> Cells(const TextMemory& memory) {
  return std::vector<std::uint8_t>(memory.data(), memory.data() + memory.SizeBytes());
}

TEST(DamagedImage, EveryRowStaysInItsRow) {
  constexpr std::size_t kRow12 = 11 * TextMemory::kRowBytes;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::minstd_rand random(seed);
    ViewerRig rig(Document(NumberedLines(64)));
    rig.Start();
    ScrambleText(rig.manuscript.Bytes(), random);
    for (int offset : {0, 1, 5, 79, 80, 193}) {
      rig.state().HorizontalOffset = static_cast<std::uint8_t>(offset);
      for (int line = 1; line <= 64; ++line) {
        rig.state().BlockShown = line % 3 == 0;
        rig.state().BlockFirst = rig.state().BlockLast = static_cast<std::uint16_t>(line);
        const std::vector<std::uint8_t> before = Cells(rig.memory());
        DrawRow(rig.viewer, line, 12);
        const std::vector<std::uint8_t> after = Cells(rig.memory());
        // Row 12 is the one drawn; everything else must be as it was.
        const auto rowStart = static_cast<std::ptrdiff_t>(kRow12), rowEnd = rowStart + TextMemory::kRowBytes;
        ASSERT_TRUE(std::equal(before.begin(), before.begin() + rowStart, after.begin()) &&
                    std::equal(before.begin() + rowEnd, before.end(), after.begin() + rowEnd))
            << "seed " << seed << " line " << line << " offset " << offset;
      }
    }
  }
}

// Counts, lengths and section starts far outside what a sound image holds: start-up, the
// bars and every kind of move still keep to the image and the screen.
TEST(DamagedImage, HeaderNoiseDoesNotBreakTheViewer) {
  const PcKey keys[] = {Extended(scan::kPgDn),
                        Plain('+'),
                        Plain('+'),
                        Extended(scan::kEnd),
                        Plain('-'),
                        Plain('b'),
                        Extended(scan::kUp),
                        Extended(scan::kRight),
                        Plain(plain::kTab),
                        Extended(scan::kAltC),
                        Extended(scan::kDown),
                        Plain('s'),
                        Extended(scan::kHome),
                        Plain(plain::kCtrlS),
                        Plain('-'),
                        Plain(plain::kEsc),
                        Plain('n'),
                        Plain('c')};  // Esc opens the menu or asks to quit
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::minstd_rand random(seed);
    ViewerRig rig(Document(NumberedLines(64)));
    std::uint8_t* image = rig.manuscript.Bytes();
    ScrambleText(image, random);
    image[image::kShortTitle] = 255;
    image[image::kSectionTitleCount] = static_cast<std::uint8_t>(seed % 2 == 0 ? 255 : random());
    for (std::size_t k = 0; k < image::kMaxSectionTitles; ++k) image[image::kSectionTitles + 41 * k] = 255;
    image[image::kSectionCount] = static_cast<std::uint8_t>(seed % 2 == 0 ? 255 : random());
    for (unsigned k = 1; k <= image::kMaxSections; ++k) {
      const unsigned pick = random() % 4;
      PutWord(image, image::kSectionStartBase + 2 * k, pick == 0 ? 0 : pick == 1 ? 0xFFFF : random() % 80);
    }
    PutWord(image, image::kLineCount, seed % 3 == 0 ? 0 : seed % 3 == 1 ? 0xFFFF : random() % 200);
    image[image::kOutputPermission] = static_cast<std::uint8_t>(random());
    rig.StartPastMenu();  // or, with fewer than two titles, start on the text with a "c" to spare
    for (const PcKey& key : keys) rig.terminal.PushKey(key);
    EXPECT_EQ(rig.Press({}), testing::LoopEnd::kKeysUsedUp) << "seed " << seed;
    EXPECT_EQ(rig.memory().Rows(), 25);
    EXPECT_EQ(rig.Row(25).substr(0, 4), " L: ") << "seed " << seed;

    // The bars keep to their rows: nothing of an over-long title runs into the text.
    for (int row = 2; row <= 24; ++row)
      for (int column = 1; column <= 80; ++column) rig.memory().SetCell(column, row, '#', 0x99);
    const std::string text = Snapshot(rig.memory(), {{0x99, '#'}}, 2, 24);
    DrawBars(rig.viewer);
    EXPECT_EQ(Snapshot(rig.memory(), {{0x99, '#'}}, 2, 24), text) << "seed " << seed;
  }
}

}  // namespace
}  // namespace lectern
