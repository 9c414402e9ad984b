// Building manuscript images. Lines are packed into a block as a set of "covering"
// strings: a line that equals another, or is the tail of one, points into its bytes,
// since the viewer reads a line from its index entry up to the next 13 and nothing more.
#include "store/image_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/image.h"

namespace lectern::image {
namespace {

// Preset over the padded header before the fields are written, so header bytes that no field
// reaches, such as the slack behind a short string, hold this value and the same spec gives the
// same image.
constexpr std::uint8_t kFill = 0x49;
constexpr std::uint8_t kReservedFirstByte = 2;
constexpr std::size_t kReservedZero = 0x09A3;
constexpr std::size_t kReservedZeroSize = 10;

// The stored strings of one block. With sharing, only maximal strings (those that are
// no other stored string's tail) take bytes: each costs its length plus the line end.
class BlockPacker {
 public:
  explicit BlockPacker(bool share) : share_(share) {}

  // Bytes that adding s would add to the block.
  std::size_t Cost(std::string_view s) const {
    // Without sharing each line pays for itself, even an exact repeat: "abc" twice costs 4 + 4
    // bytes.
    if (!share_) return s.size() + 1;
    // Covers repeats and tails alike. The empty string is a tail of everything, so an empty line
    // costs 1 byte in an empty block and nothing once any line is stored, since it can point at
    // that line's end.
    if (suffixes_.contains(s)) return 0;
    // At most one maximal string can be a tail of s: the tails of s form a chain, and
    // no maximal string is the tail of another.
    for (std::size_t i = 1; i <= s.size(); ++i) {
      // Only the i bytes in front of the known tail are new, as its remaining bytes and line end
      // are already counted. With "bc" stored (3 bytes), "abc" costs 1 and the block then covers
      // 4, which is "abc" plus its line end.
      if (maximal_.contains(s.substr(i))) return i;
    }
    return s.size() + 1;
  }

  void Add(std::string_view s) {
    // The cost has to be taken before the sets change: once s is among the known tails, Cost would
    // answer 0.
    bytes_ += Cost(s);
    if (!share_) {
      stored_.push_back(s);
      return;
    }
    if (suffixes_.contains(s)) return;
    for (std::size_t i = 1; i <= s.size(); ++i) {
      auto it = maximal_.find(s.substr(i));
      if (it != maximal_.end()) {
        // The shorter string is now the tail of s and will be written as part of it. It is only
        // flagged, not erased from stored_, because maximal_ holds indices into that vector and
        // erasing would shift them.
        removed_[it->second] = true;
        maximal_.erase(it);
        break;
      }
    }
    maximal_.emplace(s, stored_.size());
    stored_.push_back(s);
    removed_.push_back(false);
    // The set of tails is closed under taking tails: once one is known, so are the rest.
    for (std::size_t i = 0; i <= s.size(); ++i) {
      // Runs from the whole string down to the empty one. After "abc" is known, adding "xbc"
      // inserts "xbc", finds "bc" present and stops, since "c" and the empty string came in with
      // it.
      if (!suffixes_.insert(s.substr(i)).second) break;
    }
  }

  std::size_t Bytes() const { return bytes_; }

  // Writes the block (spaces after the last line) and gives the offset of each line.
  void Write(std::uint8_t* block, const std::vector<std::string_view>& lines,
             std::vector<std::uint16_t>& offsets) const {
    // The block must have room for Bytes() bytes, as nothing here checks the position. BuildImage
    // therefore returns on its size error before it writes.
    std::memset(block, ' ', kBlockSize);
    std::size_t pos = 0;
    if (!share_) {
      // Without sharing, stored_ holds every added line in order, so it serves in place of lines
      // and yields one offset for each.
      for (std::string_view s : stored_) {
        offsets.push_back(static_cast<std::uint16_t>(pos));
        std::memcpy(block + pos, s.data(), s.size());
        pos += s.size();
        block[pos++] = kLineEnd;
      }
      return;
    }
    // Where each tail of the written strings begins. It is filled completely before any line is
    // looked up, because a line may be the tail of a string that was added after it.
    std::unordered_map<std::string_view, std::size_t> at;
    for (std::size_t k = 0; k < stored_.size(); ++k) {
      if (share_ && removed_[k]) continue;
      std::string_view s = stored_[k];
      std::memcpy(block + pos, s.data(), s.size());
      // A tail common to several strings keeps its first place: with "xab" at 0 and "yab" at 4,
      // the line "ab" gets offset 1. Either place would read the same, since both run to a line
      // end.
      for (std::size_t i = 0; i <= s.size(); ++i) at.try_emplace(s.substr(i), pos + i);
      pos += s.size();
      block[pos++] = kLineEnd;
    }
    // Gives one offset per line, repeats included, in the order of lines. Each line must have been
    // passed to Add before, or at() throws.
    for (std::string_view s : lines) offsets.push_back(static_cast<std::uint16_t>(at.at(s)));
  }

 private:
  bool share_;
  std::size_t bytes_ = 0;
  // Views of the caller's strings, which must stay alive and unchanged until Write has run. With
  // sharing, removed_ runs parallel to this vector; without it, removed_ and the two sets stay
  // empty.
  std::vector<std::string_view> stored_;
  std::vector<bool> removed_;
  std::unordered_set<std::string_view> suffixes_;
  // Maps each maximal string to its index in stored_, so that Add can flag it when a longer string
  // takes it over.
  std::unordered_map<std::string_view, std::size_t> maximal_;
};

// Low byte first; only the low 16 bits of value are kept, so 0x1234 is stored as 34 12.
void PutWord(std::vector<std::uint8_t>& image, std::size_t offset, std::size_t value) {
  image[offset] = static_cast<std::uint8_t>(value & 0xFF);
  image[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// A length byte, then the characters with no terminator. The caller must have checked the length
// against the field, because a longer string would run into what follows; bytes behind a shorter
// one keep their preset value.
void PutString(std::vector<std::uint8_t>& image, std::size_t offset, const std::string& s) {
  image[offset] = static_cast<std::uint8_t>(s.size());
  std::memcpy(image.data() + offset + 1, s.data(), s.size());
}

// Gathers messages, one per line, instead of stopping at the first, so that one run reports
// everything that is wrong with a spec.
class Errors {
 public:
  void Add(std::string message) {
    if (!text_.empty()) text_ += '\n';
    text_ += message;
  }
  void Count(const char* what, std::size_t have, std::size_t most) {
    if (have > most) {
      Add("too many " + std::string(what) + ": " + std::to_string(have) + ", the most is " + std::to_string(most) +
          " (" + std::to_string(have - most) + " over)");
    }
  }
  void Length(const std::string& what, const std::string& s, std::size_t most) {
    if (s.size() > most) {
      Add(what + " is " + std::to_string(s.size()) + " characters long, the most is " + std::to_string(most) + " (" +
          std::to_string(s.size() - most) + " over)");
    }
  }
  bool Any() const { return !text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

void CheckSpec(const ImageSpec& spec, Errors& errors) {
  std::size_t n = spec.lines.size();
  if (n == 0) errors.Add("the manuscript has no lines");
  if (n + spec.backdropLines.size() > kMaxLines) {
    errors.Add("too many lines: " + std::to_string(n) + " text lines and " + std::to_string(spec.backdropLines.size()) +
               " backdrop lines make " + std::to_string(n + spec.backdropLines.size()) + ", the most is " +
               std::to_string(kMaxLines) + " (" + std::to_string(n + spec.backdropLines.size() - kMaxLines) + " over)");
  }
  errors.Count("backdrop lines", spec.backdropLines.size(), kMaxBackdropLines);
  errors.Length("the short title", spec.shortTitle, kShortTitleMax);
  errors.Count("title lines", spec.titleLines.size(), kMaxTitleLines);
  // Entries beyond the limit are not measured one by one, as the count message already covers
  // them.
  for (std::size_t k = 0; k < spec.titleLines.size() && k < kMaxTitleLines; ++k) {
    errors.Length("title line " + std::to_string(k + 1), spec.titleLines[k], kTitleLineMax);
  }
  errors.Count("section titles", spec.sectionTitles.size(), kMaxSectionTitles);
  for (std::size_t k = 0; k < spec.sectionTitles.size() && k < kMaxSectionTitles; ++k) {
    errors.Length("section title " + std::to_string(k + 1), spec.sectionTitles[k], kSectionTitleMax);
  }
  errors.Count("sections", spec.sectionStarts.size(), kMaxSections);
  if (spec.sectionTitles.size() > spec.sectionStarts.size()) {
    errors.Add("more section titles (" + std::to_string(spec.sectionTitles.size()) + ") than sections (" +
               std::to_string(spec.sectionStarts.size()) + ")");
  }
  for (std::size_t k = 0; k < spec.sectionStarts.size(); ++k) {
    std::size_t start = spec.sectionStarts[k];
    if (start < 1 || start > n) {
      errors.Add("section " + std::to_string(k + 1) + " starts at line " + std::to_string(start) +
                 ", outside lines 1 to " + std::to_string(n));
    } else if (k > 0 && start <= spec.sectionStarts[k - 1]) {
      errors.Add("section " + std::to_string(k + 1) + " starts at line " + std::to_string(start) +
                 ", not after section " + std::to_string(k) + " (line " + std::to_string(spec.sectionStarts[k - 1]) +
                 ")");
    }
  }
  errors.Count("information lines", spec.infoLines.size(), kMaxInfoLines);
  for (std::size_t k = 0; k < spec.infoLines.size() && k < kMaxInfoLines; ++k) {
    errors.Length("information line " + std::to_string(k + 1), spec.infoLines[k], kInfoLineMax);
  }
  for (std::size_t i = 0; i < kPhraseCount; ++i) {
    errors.Length("the phrase for code " + std::to_string(kFirstPhraseCode + i), spec.phrases[i], kPhraseMax);
  }
  // A 13 inside a line would end it early for the reader, and the rest of its bytes would never be
  // shown.
  auto checkLineEnds = [&](const std::vector<std::string>& lines, const char* what, std::size_t first) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].find(static_cast<char>(kLineEnd)) != std::string::npos) {
        errors.Add(std::string(what) + " " + std::to_string(first + k) + " holds a line end (13)");
      }
    }
  };
  checkLineEnds(spec.lines, "line", 1);
  checkLineEnds(spec.backdropLines, "backdrop line", 1);
}

}  // namespace

std::size_t StoredBytes(const std::vector<std::string>& lines, bool share) {
  std::size_t total = 0;
  BlockPacker block(share);
  bool empty = true;
  for (const std::string& line : lines) {
    // Once a line does not fit, the block is closed for good and sharing starts afresh, as a line
    // can only point into its own block. A single line longer than a block is still counted in
    // full.
    if (!empty && block.Bytes() + block.Cost(line) > kBlockSize) {
      total += block.Bytes();
      block = BlockPacker(share);
    }
    block.Add(line);
    empty = false;
  }
  return total + block.Bytes();
}

BuildResult BuildImage(const ImageSpec& spec) {
  BuildResult result;
  Errors errors;
  CheckSpec(spec, errors);

  // Block A takes lines in order as long as they fit; the rest, then the backdrop
  // lines, go to block B.
  std::size_t n = spec.lines.size();
  BlockPacker a(spec.shareLines), b(spec.shareLines);
  std::vector<std::string_view> inA, inB;
  std::size_t split = 0;
  while (split < n && a.Bytes() + a.Cost(spec.lines[split]) <= kBlockSize) {
    a.Add(spec.lines[split]);
    inA.push_back(spec.lines[split]);
    ++split;
  }
  for (std::size_t k = split; k < n; ++k) {
    b.Add(spec.lines[k]);
    inB.push_back(spec.lines[k]);
  }
  // Backdrop lines go to block B even when A has room, and are numbered on from the last text
  // line.
  for (const std::string& line : spec.backdropLines) {
    b.Add(line);
    inB.push_back(line);
  }
  if (b.Bytes() > kBlockSize) {
    errors.Add("the text does not fit: it needs " + std::to_string(b.Bytes() - kBlockSize) +
               " bytes more than the two text blocks hold (" + std::to_string(2 * kBlockSize) + " bytes)");
  }
  // Set before the error return, so a caller learns the size of a text that does not fit as well.
  result.storedBytes = a.Bytes() + b.Bytes();
  // Everything below relies on this return: string lengths, counts and block sizes are not checked
  // again. On an error the image stays empty.
  if (errors.Any()) {
    result.error = BuildError{errors.Text()};
    return result;
  }

  std::vector<std::uint8_t>& image = result.image;
  image.assign(kImageSize, 0);
  std::memset(image.data(), kFill, kHeaderPadded);
  image[0] = kReservedFirstByte;
  image[kIndent] = spec.indent;
  image[kSchemeNumber] = spec.schemeNumber;
  image[kCustomBarAttr] = spec.customBarAttr;
  image[kCustomNormalAttr] = spec.customNormalAttr;
  image[kCustomBoldAttr] = spec.customBoldAttr;
  image[kCustomItalicAttr] = spec.customItalicAttr;
  image[kCustomUnderlineAttr] = spec.customUnderlineAttr;
  image[kMenuScreenAttr] = spec.menuScreenAttr;
  image[kMenuSelectAttr] = spec.menuSelectAttr;
  PutString(image, kShortTitle, spec.shortTitle);
  image[kTitleLineCount] = static_cast<std::uint8_t>(spec.titleLines.size());
  // The step of 41 is the length byte plus the 40 characters a title may have; information lines
  // likewise take 59 for 58.
  for (std::size_t k = 0; k < spec.titleLines.size(); ++k) PutString(image, kTitleLines + 41 * k, spec.titleLines[k]);
  image[kMenuStyle] = spec.menuStyle;
  image[kSectionTitleCount] = static_cast<std::uint8_t>(spec.sectionTitles.size());
  for (std::size_t k = 0; k < spec.sectionTitles.size(); ++k) {
    PutString(image, kSectionTitles + 41 * k, spec.sectionTitles[k]);
  }
  // Has to come after the header preset, which would otherwise overwrite these zeros.
  std::memset(image.data() + kReservedZero, 0, kReservedZeroSize);

  std::vector<std::uint16_t> offsets;
  // Both calls append to the same vector, A first, so offsets[k - 1] belongs to line k across the
  // two blocks. Each offset counts from the start of its own block.
  a.Write(image.data() + kBlockAOffset, inA, offsets);
  b.Write(image.data() + kBlockBOffset, inB, offsets);
  std::size_t total = n + spec.backdropLines.size();
  PutWord(image, kSplitLine, split);
  // With 3 text lines that all fit block A and 2 backdrop lines, split is 3, this is 5 and the
  // line count is 3. Zero means that block B holds no lines.
  PutWord(image, kLastLineB, total > split ? total : 0);
  PutWord(image, kLineCount, n);
  for (std::size_t k = 1; k <= total; ++k) PutWord(image, kLineIndexBase + 2 * k, offsets[k - 1]);

  image[kSectionCount] = static_cast<std::uint8_t>(spec.sectionStarts.size());
  for (std::size_t k = 1; k <= spec.sectionStarts.size(); ++k) {
    PutWord(image, kSectionStartBase + 2 * k, spec.sectionStarts[k - 1]);
  }
  image[kPhraseCoding] = spec.phraseCoding ? 1 : 0;
  image[kInfoLineCount] = static_cast<std::uint8_t>(spec.infoLines.size());
  for (std::size_t k = 0; k < spec.infoLines.size(); ++k) PutString(image, kInfoLines + 59 * k, spec.infoLines[k]);
  image[kOutputPermission] = spec.outputPermission;
  image[kPageBreakChar] = spec.pageBreakChar;
  image[kBackdropFlag] = spec.backdropFlag ? 1 : 0;
  image[kBackdropLineCount] = static_cast<std::uint8_t>(spec.backdropLines.size());

  // The phrase table's padding is zero, not the header's filler.
  for (std::size_t i = 0; i < kPhraseCount; ++i) {
    PutString(image, kPhraseTableOffset + kPhraseEntry * i, spec.phrases[i]);
  }
  return result;
}

}  // namespace lectern::image
