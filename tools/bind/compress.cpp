// The phrase compressor.
//
// Every distinct line is parsed optimally (fewest stored bytes) against a table of 128
// phrases: each position is a literal byte, a phrase code standing for 2..6 characters, or
// a tab standing for eight blanks. A character with a code 127..254 (an accented
// letter) cannot stand as itself where those codes are phrase codes: a phrase must carry
// it, or the line is stored raw, behind its marker, all of it literal. The table is chosen
// for the whole document by a local search over candidate substrings:
//
//  - For the current table, a forward pass gives f[i], the cheapest encoding of the first
//    i characters of a line, and a backward pass g[i], the cheapest encoding of the rest
//    from i. Adding a phrase that occurs at [i, i + L) would make that line cost
//    f[i] + 1 + g[i + L], so its gain there is exact; summed over the document it is the
//    candidate's gain.
//  - The loss of dropping a phrase in the table is exact too: re-parse every line that
//    uses it without it (only the span from its first occurrence to just past its last).
//  - The table is filled in batches of the best non-competing candidates, then refined by
//    swapping the weakest phrases for the strongest candidates while the document gets
//    smaller. A batch that makes it bigger is undone and retried at half its size.
//  - That is done from two starts (large batches and small ones) and the better table
//    kept; then kicks drop a quarter of its phrases (the weakest, then ones picked at
//    random) and fill and refine again, keeping what makes the document smaller.
//
// Identical lines are stored once by the image writer, so each distinct line counts once.
// Candidate substrings are numbered once up front; after that a round is plain array work.
// Every line's f and g are kept between rounds, with what they give each candidate and
// what dropping each phrase would cost the line: a change to the table reaches only the
// lines where the phrases it puts in or takes out occur, and only those are parsed again.
#include "bind/compress.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/image.h"
#include "store/line_decoder.h"

namespace lectern::bind {
namespace {

using image::IsStyleCode;
using image::kFormFeed;
using image::kLineEnd;
using image::kTab;

constexpr int kMinPhrase = 2;  // a one-character phrase saves nothing
constexpr int kMaxPhrase = static_cast<int>(image::kPhraseMax);
constexpr int kLengths = kMaxPhrase - kMinPhrase + 1;
constexpr int kPhraseCount = static_cast<int>(image::kPhraseCount);
constexpr int kFirstPhraseCode = image::kFirstPhraseCode;
constexpr int kTabWidth = 8;
constexpr std::uint32_t kNoCandidate = UINT32_MAX;
// A parse that leaves a code 127..254 literal cannot be stored; it is still costed, at
// this much for each such code on top of its bytes, so that it loses to every parse that
// can be (and to the raw form), and so that the search can tell how close a line is to
// being coded. Lines are at most a quarter of it long, so the sums stay in an int.
constexpr int kUncovered = 1 << 16;
constexpr int kNoRawForm = INT_MAX / 2;  // a line without codes 127..254

constexpr bool IsStyleOn(std::uint8_t c) {
  return c == image::kUnderlineOn || c == image::kBoldOn || c == image::kItalicOn;
}

// A phrase is drawn glyph by glyph and never expanded further, so it may hold only bytes
// that stand for one column of themselves wherever they occur; the codes 127..254 do
// inside a phrase, which is the only place a plain line can hold them.
bool PhraseByte(std::uint8_t c, std::uint8_t pageBreak) {
  if (c == image::kCharacterRunLine || c == image::kRawLineMarker || c == image::kAttributeRunLine || c == kTab ||
      c == kFormFeed || c == kLineEnd) {
    return false;
  }
  if (IsStyleCode(c) || c == pageBreak) return false;
  return c <= image::kLastPhraseCode;
}

bool IsPhraseCode(std::uint8_t c) { return c >= image::kFirstPhraseCode && c <= image::kLastPhraseCode; }

// Bytes that take no column: the style codes and the page-break mark.
bool ZeroWidth(std::uint8_t c, std::uint8_t pageBreak) { return IsStyleCode(c) || c == pageBreak; }

// The bytes a line must keep literally at its start: what the caller asked for, and at
// least a screen-only or launch marker that the line opens with, since the viewer
// recognises those in the stored bytes and a phrase code there would hide them.
std::size_t LiteralPrefix(const PlainLine& line) {
  std::string_view text = line.text;
  return std::max(std::min(line.literalPrefix, text.size()), image::MarkerLength(text));
}

// Up to six bytes and a length in one word: the identity of a candidate substring.
std::uint64_t PackKey(const char* p, int length) {
  std::uint64_t key = static_cast<std::uint64_t>(length) << 56;
  for (int k = 0; k < length; ++k) key |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(p[k])) << (8 * k);
  return key;
}

// count bytes of a packed key from byte from on, as one number (from + count <= 6).
constexpr std::uint64_t KeyBytes(std::uint64_t key, int from, int count) {
  return (key >> (8 * from)) & ((std::uint64_t{1} << (8 * count)) - 1);
}

std::string UnpackKey(std::uint64_t key) {
  std::string s(static_cast<std::size_t>(key >> 56), '\0');
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>((key >> (8 * k)) & 0xFF);
  return s;
}

// Open-addressing map from packed keys (never 0) to dense ids.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t expected) {
    std::size_t cap = 1024;
    while (cap < expected * 2) cap <<= 1;
    keys_.assign(cap, 0);
    ids_.assign(cap, 0);
    mask_ = cap - 1;
  }
  // The id of key, numbering new keys in order of first sight. The table doubles before
  // it is half full, so a probe always meets an empty slot: text with few repeats (random
  // bytes, encoded data) has nearly as many distinct keys as it has positions and lengths.
  std::uint32_t Intern(std::uint64_t key, std::vector<std::uint64_t>& byId) {
    std::size_t slot = Find(key);
    if (keys_[slot] == key) return ids_[slot];
    if ((used_ + 1) * 2 > keys_.size()) {
      Grow();
      slot = Find(key);
    }
    keys_[slot] = key;
    ids_[slot] = static_cast<std::uint32_t>(byId.size());
    ++used_;
    byId.push_back(key);
    return ids_[slot];
  }

 private:
  // The slot that holds key, or the empty one where it would go.
  std::size_t Find(std::uint64_t key) const {
    std::size_t slot = Hash(key) & mask_;
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & mask_;
    return slot;
  }
  void Grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2, 0);
    std::vector<std::uint32_t> ids(keys.size(), 0);
    keys.swap(keys_);
    ids.swap(ids_);
    mask_ = keys_.size() - 1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == 0) continue;
      const std::size_t slot = Find(keys[i]);
      keys_[slot] = keys[i];
      ids_[slot] = ids[i];
    }
  }

  static std::size_t Hash(std::uint64_t key) {
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 32;
    return static_cast<std::size_t>(key);
  }
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> ids_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// How the cheapest parse reaches a position: the token that ends there.
struct Step {
  std::uint8_t length = 0;
  std::int16_t code = kLiteral;  // phrase index 0..127, or one of the two below
  static constexpr std::int16_t kLiteral = -1;
  static constexpr std::int16_t kTabToken = -2;
};

class PhraseSearch {
 public:
  PhraseSearch(const std::vector<PlainLine>& lines, const CompressOptions& options);

  // Fills the table for the whole document, then refines it.
  void ChooseTable();
  // Takes the given phrases as the table (those that can match at all).
  void UseTable(const std::array<std::string, 128>& phrases);
  std::array<std::string, 128> Table() const;
  // The encoding of distinct line d with the chosen table; raw tells whether it is the
  // line's raw form.
  std::string Encode(std::size_t d, bool* raw = nullptr);
  // The encodings of all distinct lines with the chosen table, lines that end other lines
  // stored as those lines' tails where that makes the document smaller.
  std::vector<std::string> EncodeAll();
  std::size_t DistinctOf(std::size_t line) const { return distinctOf_[line]; }

 private:
  std::size_t LineCount() const { return lineStart_.size() - 1; }
  std::size_t LineLength(std::size_t d) const { return lineStart_[d + 1] - lineStart_[d]; }
  // The phrase at position p of length L, or -1.
  int MatchAt(std::size_t p, int length) const { return match_[p * kLengths + length - kMinPhrase]; }

  // Where line d's costs f and g are kept, in lineF_ and lineG_ (n + 1 of each).
  std::size_t CostsAt(std::size_t d) const { return lineStart_[d] + d; }
  // Cheapest costs f[from + 1..to] of the prefixes of line d, given f[0..from];
  // steps, when given, record the parse. Phrase skip (an index, or -1) is left out.
  // bonus, when given, is taken off the cost at each position (a boundary that pays).
  // Returns f[to].
  int Forward(std::size_t d, int* f, std::size_t from, int skip, Step* steps, std::size_t to,
              const int* bonus = nullptr) const;
  template <bool kSkip, bool kSteps, bool kBonus>
  int ForwardOf(std::size_t d, int* f, std::size_t from, int skip, Step* steps, std::size_t to, const int* bonus) const;
  // Cheapest costs g[0..to) of the suffixes of line d, given g[to..n] (to = n: all).
  void Backward(std::size_t d, int* g, std::size_t to) const;
  // The bytes of line d stored with a parse that costs parsed: its raw form's when that
  // is smaller (as it is whenever the parse leaves a code 127..254 literal).
  int LineCost(std::size_t d, int parsed) const { return std::min(parsed, rawCost_[d]); }
  // Parses line d with the table as it is: its costs, its cost and the phrases it uses.
  void ParseLine(std::size_t d);
  // Adds what line d's parse, as kept, gives each candidate, less what its parse before
  // (costs oldF and oldG, when given) gave it.
  void CountGains(std::size_t d, const int* oldF, const int* oldG);
  template <bool kOld, bool kPlain>
  void CountGainsOf(std::size_t d, const int* oldF, const int* oldG);
  // Brings every line's parse and every candidate's gain up to date with the table,
  // parsing again only the lines that the changes since the last call can reach.
  // Returns the stored bytes of all distinct lines.
  long ParseAll();
  // The stored bytes of all distinct lines with the table as it is, the lines changed
  // since the last ParseAll parsed aside: what is kept stays as ParseAll left it.
  long TrialTotal();
  // Puts into f_ the costs f[0..from] that Forward from from reads: only the last
  // longest-token's worth (the rest of f_ is never read), as a line's whole prefix
  // copied for every phrase it uses was a share of a kick worth saving.
  void CopyReach(const int* f, std::size_t from);
  // Forgets the lines changed since the last ParseAll: only when the table is back to
  // what it was then.
  void ForgetChanges();
  void MarkChanged(std::uint32_t id);
  void ComputeLosses();
  // Fills the free codes, batch candidates at a time.
  void Fill(std::size_t batch);
  long Search();
  // The stored bytes of all distinct lines with every candidate in the table, which no
  // table of 128 can beat (a code 127..254 left literal is counted as a byte, less than
  // any form of it costs).
  long Unbeatable() const;
  // Takes table as the table, with no candidate barred.
  void Restore(const std::array<std::uint32_t, kPhraseCount>& table);
  long Refine();
  std::vector<int> Weakest() const;
  bool Competes(std::uint32_t a, std::uint32_t b) const;
  // Up to count strongest candidates that do not compete with each other.
  std::vector<std::uint32_t> Strongest(std::size_t count) const;
  void SetPhrase(int code, std::uint32_t id);
  std::pair<std::size_t, std::size_t> OccurrencesIn(std::uint32_t id, std::size_t from, std::size_t end) const;
  std::string Spell(std::size_t d, std::size_t n, std::vector<std::size_t>& at);
  bool LeavesCodesLiteral(std::size_t d, std::size_t n) const;
  void FindHosts();

  std::uint8_t pageBreak_;
  bool usePhrases_;
  std::string text_;                      // distinct lines back to back
  std::vector<std::uint32_t> lineStart_;  // distinct line d is [lineStart_[d], lineStart_[d + 1])
  std::vector<std::size_t> distinctOf_;   // input line -> distinct line
  std::vector<std::size_t> prefix_;       // distinct line -> bytes it keeps literal at its start
  // Distinct line -> the longest line that ends with it (SIZE_MAX: none), whose stored
  // bytes it can end up sharing; the search leaves such a line out of its costs.
  std::vector<std::size_t> host_;
  std::vector<std::uint8_t> maxLength_;  // longest phrase that may start at a position (0 = none)
  std::vector<std::uint8_t> tabOk_;      // a tab may stand for the eight blanks at a position
  std::vector<std::uint8_t> literalOk_;  // the byte at a position may stand as itself
  // Distinct line -> the bytes of its raw form (marker and text) when it holds a code that
  // only a phrase can carry, else kNoRawForm.
  std::vector<int> rawCost_;
  std::vector<int> rawCodes_;             // distinct line -> how many codes 127..254 it holds
  std::vector<std::uint32_t> candidate_;  // [position * kLengths + length - 2] -> candidate id
  std::vector<std::int8_t> match_;        // same index -> phrase index, or -1
  // Bit L - 2 set: a phrase of length L starts at the position (startMask_), or ends just
  // before it (endMask_).
  std::vector<std::uint8_t> startMask_, endMask_;
  std::vector<std::uint64_t> key_;                 // candidate id -> packed bytes
  std::vector<std::uint32_t> occurStart_, occur_;  // candidate id -> its positions, ascending
  std::vector<std::int16_t> codeOf_;               // candidate id -> phrase index, or -1
  std::vector<std::uint8_t> tabu_;                 // candidates that made the document bigger
  std::array<std::uint32_t, kPhraseCount> table_;  // phrase index -> candidate id
  std::array<bool, kPhraseCount> usable_;          // the code may carry a phrase

  // Per-round results. Each line's parse is kept and redone only when a table change
  // can reach it: a phrase that enters or leaves the table changes only the parses of the
  // lines where it occurs.
  std::vector<int> gain_;                               // candidate id -> bytes it would save if it joined the table
  std::array<long, kPhraseCount> loss_;                 // phrase index -> bytes lost by dropping it
  std::vector<int> cost_;                               // distinct line -> bytes of its encoding
  std::vector<int> lineF_, lineG_;                      // every line's f and g, at CostsAt(d)
  std::vector<std::array<std::uint64_t, 2>> usedBits_;  // distinct line -> the phrases its parse uses
  std::vector<std::uint32_t> lineOf_;                   // position -> distinct line
  // Distinct line -> what dropping each phrase it uses (in code order) would cost it, as
  // of its parse when lineLossKept_ is set.
  std::vector<std::vector<int>> lineLoss_;
  std::vector<std::uint8_t> lineLossKept_;
  std::vector<std::uint8_t> changed_;        // distinct line -> in changedLines_
  std::vector<std::uint32_t> changedLines_;  // lines to parse again
  // Distinct line -> where in it the first occurrence of a changed phrase starts, and
  // where the last one ends: f before the one and g after the other stay as they are.
  std::vector<std::uint32_t> changeFrom_, changeTo_;
  std::vector<Step> lineSteps_;  // every line's parse, at CostsAt(d)
  long total_ = 0;               // stored bytes as last parsed
  bool gainsKept_ = false;       // gain_ holds what the kept parses give
  // Bit L - 2 set: the candidate of length L at a position also occurs overlapping it in
  // its line, before it (overlapsBefore_) or on either side (overlaps_).
  std::vector<std::uint8_t> overlapsBefore_, overlaps_;
  std::vector<int> oldF_, oldG_;  // a line's costs before it is parsed again
  std::vector<int> chainEnd_;     // [position in line * kLengths + length - 2] -> see CountGainsOf
  std::vector<int> changeSteps_;  // CountGainsOf's, by position in a line

  std::vector<int> f_;
  std::vector<Step> steps_;
};

PhraseSearch::PhraseSearch(const std::vector<PlainLine>& lines, const CompressOptions& options)
    : pageBreak_(options.pageBreakChar), usePhrases_(options.phrases) {
  table_.fill(kNoCandidate);
  for (int code = 0; code < kPhraseCount; ++code) {
    // A code that is also the page-break mark would be read as one by any reader that
    // tests for the mark first; leave that entry empty.
    usable_[code] = usePhrases_ && kFirstPhraseCode + code != options.pageBreakChar;
  }
  // Eight blanks are only blanks when the blank is an ordinary character.
  const bool useTabs = options.tabs && pageBreak_ != ' ' && pageBreak_ != kTab;

  // Distinct lines; the same text with a different literal prefix is a different line.
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(lines.size() * 2);
  std::vector<std::size_t>& prefixes = prefix_;
  distinctOf_.reserve(lines.size());
  lineStart_.push_back(0);
  std::string key;
  for (const PlainLine& line : lines) {
    std::size_t prefix = LiteralPrefix(line);
    key.assign(line.text);
    key.append(reinterpret_cast<const char*>(&prefix), sizeof prefix);
    auto [it, fresh] = seen.try_emplace(key, lineStart_.size() - 1);
    if (fresh) {
      text_ += line.text;
      lineStart_.push_back(static_cast<std::uint32_t>(text_.size()));
      prefixes.push_back(prefix);
    }
    distinctOf_.push_back(it->second);
  }

  const std::size_t n = text_.size();
  maxLength_.assign(n, 0);
  tabOk_.assign(n, 0);
  literalOk_.assign(n, 1);
  rawCost_.assign(LineCount(), kNoRawForm);
  rawCodes_.assign(LineCount(), 0);
  candidate_.assign(usePhrases_ ? n * kLengths : 0, kNoCandidate);
  std::size_t longest = 0;
  KeyIndex index(usePhrases_ ? n * 2 : 1);
  for (std::size_t d = 0; d < LineCount(); ++d) {
    const std::size_t s = lineStart_[d], e = lineStart_[d + 1];
    longest = std::max(longest, e - s);
    const std::size_t body = s + prefixes[d];
    if (usePhrases_) {
      for (std::size_t i = s; i < e; ++i) {
        if (!IsPhraseCode(static_cast<std::uint8_t>(text_[i]))) continue;
        literalOk_[i] = 0;
        rawCost_[d] = static_cast<int>(e - s) + 1;
        ++rawCodes_[d];
      }
      std::size_t run = 0;  // phrase bytes from i to the next byte that may not be in one
      for (std::size_t i = e; i-- > body;) {
        run = PhraseByte(static_cast<std::uint8_t>(text_[i]), pageBreak_) ? run + 1 : 0;
        const int m = static_cast<int>(std::min<std::size_t>(run, kMaxPhrase));
        if (m < kMinPhrase) continue;
        maxLength_[i] = static_cast<std::uint8_t>(m);
        for (int length = kMinPhrase; length <= m; ++length) {
          candidate_[i * kLengths + length - kMinPhrase] = index.Intern(PackKey(&text_[i], length), key_);
        }
      }
    }
    if (useTabs) {
      // A tab draws eight blanks in the attribute in force, except across the left edge of
      // a shifted row, where the renderer fills with the row's starting attribute; and
      // past column 80 the row-full mark is drawn in the attribute of the next visible
      // item, or not at all when none follows. So a tab replaces blanks only in the normal
      // attribute, before a visible byte that is still in the normal attribute.
      bool styled = false;
      for (std::size_t i = body; i + kTabWidth <= e; ++i) {
        const auto c = static_cast<std::uint8_t>(text_[i]);
        if (IsStyleCode(c)) styled = IsStyleOn(c);
        if (styled || text_.compare(i, kTabWidth, "        ") != 0) continue;
        bool after = false;  // styled state at the next visible byte
        std::size_t j = i + kTabWidth;
        for (; j < e && ZeroWidth(static_cast<std::uint8_t>(text_[j]), pageBreak_); ++j) {
          if (IsStyleCode(static_cast<std::uint8_t>(text_[j]))) after = IsStyleOn(static_cast<std::uint8_t>(text_[j]));
        }
        tabOk_[i] = j < e && !after;
      }
    }
  }

  // Where each candidate occurs, for changing the table in place.
  occurStart_.assign(key_.size() + 1, 0);
  for (std::uint32_t id : candidate_) {
    if (id != kNoCandidate) ++occurStart_[id + 1];
  }
  for (std::size_t id = 0; id < key_.size(); ++id) occurStart_[id + 1] += occurStart_[id];
  occur_.resize(occurStart_.back());
  std::vector<std::uint32_t> fill(occurStart_.begin(), occurStart_.end() - 1);
  for (std::size_t k = 0; k < candidate_.size(); ++k) {
    if (candidate_[k] != kNoCandidate) occur_[fill[candidate_[k]]++] = static_cast<std::uint32_t>(k / kLengths);
  }

  match_.assign(candidate_.size(), -1);
  startMask_.assign(n + 1, 0);
  endMask_.assign(n + 1, 0);
  codeOf_.assign(key_.size(), -1);
  tabu_.assign(key_.size(), 0);
  gain_.assign(key_.size(), 0);
  cost_.assign(LineCount(), 0);
  f_.assign(longest + 1, 0);
  steps_.assign(longest + 1, Step{});
  oldF_.assign(longest + 1, 0);
  oldG_.assign(longest + 1, 0);
  changeSteps_.assign(longest + 1, 0);
  chainEnd_.assign(usePhrases_ ? 2 * longest * kLengths : 0, 0);
  // Occurrences of one candidate that overlap (in runs of one character, or of a short
  // pattern) cannot all be used; the gains count them as a chain, and most occurrences
  // are in none. A candidate lies within its line, so one that overlaps position p of the
  // line is in the same line.
  overlapsBefore_.assign(usePhrases_ ? n : 0, 0);
  overlaps_.assign(usePhrases_ ? n : 0, 0);
  if (usePhrases_) {
    for (std::size_t d = 0; d < LineCount(); ++d) {
      const std::size_t s = lineStart_[d];
      for (std::size_t p = s; p < lineStart_[d + 1]; ++p) {
        for (int length = kMinPhrase; length <= maxLength_[p]; ++length) {
          const std::uint32_t id = candidate_[p * kLengths + length - kMinPhrase];
          for (std::size_t k = 1; k < static_cast<std::size_t>(length) && k <= p - s; ++k) {
            if (candidate_[(p - k) * kLengths + length - kMinPhrase] != id) continue;
            const auto bit = static_cast<std::uint8_t>(1u << (length - kMinPhrase));
            overlapsBefore_[p] |= bit;
            overlaps_[p] |= bit;
            overlaps_[p - k] |= bit;
            break;
          }
        }
      }
    }
  }
  FindHosts();
  if (usePhrases_) {
    lineF_.assign(n + LineCount(), 0);
    lineG_.assign(n + LineCount(), 0);
    lineSteps_.assign(n + LineCount(), Step{});
    usedBits_.assign(LineCount(), {0, 0});
    lineLoss_.resize(LineCount());
    lineLossKept_.assign(LineCount(), 0);
    lineOf_.resize(n);
    for (std::size_t d = 0; d < LineCount(); ++d)
      std::fill(lineOf_.begin() + lineStart_[d], lineOf_.begin() + lineStart_[d + 1], static_cast<std::uint32_t>(d));
    // Every line is parsed by the first ParseAll.
    changed_.assign(LineCount(), 1);
    changedLines_.resize(LineCount());
    changeFrom_.assign(LineCount(), 0);
    changeTo_.resize(LineCount());
    for (std::size_t d = 0; d < LineCount(); ++d) {
      changedLines_[d] = static_cast<std::uint32_t>(d);
      changeTo_[d] = static_cast<std::uint32_t>(LineLength(d));
    }
    for (std::size_t d = 0; d < LineCount(); ++d) total_ += host_[d] == SIZE_MAX ? 1 : 0;  // line ends
  }
}

// A line that ends another line can be stored as that line's last bytes, and then costs
// nothing, when the other line's parse has a token boundary where it starts. Each such
// line is given to the longest line that ends with it (which ends no longer line). Only
// lines without a literal start: a marker must begin where the stored line does.
void PhraseSearch::FindHosts() {
  const std::size_t count = LineCount();
  host_.assign(count, SIZE_MAX);
  std::unordered_map<std::string_view, std::size_t> plainLine;  // text -> distinct line
  for (std::size_t d = 0; d < count; ++d)
    if (prefix_[d] == 0 && LineLength(d) > 0)
      plainLine.try_emplace(std::string_view(text_).substr(lineStart_[d], LineLength(d)), d);
  for (std::size_t d = 0; d < count; ++d) {
    const std::string_view line = std::string_view(text_).substr(lineStart_[d], LineLength(d));
    for (std::size_t p = 1; p < line.size(); ++p) {
      auto it = plainLine.find(line.substr(p));
      if (it == plainLine.end()) continue;
      const std::size_t tail = it->second;
      if (host_[tail] == SIZE_MAX || LineLength(d) > LineLength(host_[tail])) host_[tail] = d;
    }
  }
}

// The lines where candidate id occurs are to be parsed again, from its first occurrence
// to the end of its last.
void PhraseSearch::MarkChanged(std::uint32_t id) {
  if (lineOf_.empty()) return;
  const auto length = static_cast<std::uint32_t>(key_[id] >> 56);
  for (std::uint32_t k = occurStart_[id]; k < occurStart_[id + 1]; ++k) {
    const std::uint32_t p = occur_[k];
    const std::uint32_t d = lineOf_[p];
    const std::uint32_t at = p - lineStart_[d];
    if (!changed_[d]) {
      changed_[d] = 1;
      changedLines_.push_back(d);
      changeFrom_[d] = at;
      changeTo_[d] = at + length;
    } else {
      changeFrom_[d] = std::min(changeFrom_[d], at);
      changeTo_[d] = std::max(changeTo_[d], at + length);
    }
  }
}

void PhraseSearch::SetPhrase(int code, std::uint32_t id) {
  const std::uint32_t old = table_[code];
  if (old == id) return;
  if (old != kNoCandidate) MarkChanged(old);
  if (id != kNoCandidate) MarkChanged(id);
  if (old != kNoCandidate) {
    const int length = static_cast<int>(key_[old] >> 56);
    const auto bit = static_cast<std::uint8_t>(1u << (length - kMinPhrase));
    for (std::uint32_t k = occurStart_[old]; k < occurStart_[old + 1]; ++k) {
      const std::uint32_t p = occur_[k];
      match_[p * kLengths + length - kMinPhrase] = -1;
      startMask_[p] &= static_cast<std::uint8_t>(~bit);
      endMask_[p + length] &= static_cast<std::uint8_t>(~bit);
    }
    codeOf_[old] = -1;
  }
  table_[code] = id;
  if (id != kNoCandidate) {
    const int length = static_cast<int>(key_[id] >> 56);
    const auto bit = static_cast<std::uint8_t>(1u << (length - kMinPhrase));
    for (std::uint32_t k = occurStart_[id]; k < occurStart_[id + 1]; ++k) {
      const std::uint32_t p = occur_[k];
      match_[p * kLengths + length - kMinPhrase] = static_cast<std::int8_t>(code);
      startMask_[p] |= bit;
      endMask_[p + length] |= bit;
    }
    codeOf_[id] = static_cast<std::int16_t>(code);
  }
}

// The first and the last position in [from, end) where candidate id occurs, which it
// does there. One search for the first: the rest of a line's occurrences follow it in
// occur_, and a line holds few of them, where a common phrase has thousands in all.
std::pair<std::size_t, std::size_t> PhraseSearch::OccurrencesIn(std::uint32_t id, std::size_t from,
                                                                std::size_t end) const {
  auto first = occur_.begin() + occurStart_[id], last = occur_.begin() + occurStart_[id + 1];
  auto it = std::lower_bound(first, last, static_cast<std::uint32_t>(from));
  auto back = it;
  while (back + 1 != last && *(back + 1) < end) ++back;
  return {*it, *back};
}

int PhraseSearch::Forward(std::size_t d, int* f, std::size_t from, int skip, Step* steps, std::size_t to,
                          const int* bonus) const {
  // The search's passes run with one of these three; the rest is for encoding.
  if (skip >= 0 && !steps && !bonus) return ForwardOf<true, false, false>(d, f, from, skip, steps, to, bonus);
  if (skip < 0 && !steps && !bonus) return ForwardOf<false, false, false>(d, f, from, skip, steps, to, bonus);
  if (skip < 0 && steps && !bonus) return ForwardOf<false, true, false>(d, f, from, skip, steps, to, bonus);
  return ForwardOf<true, true, true>(d, f, from, skip, steps, to, bonus);
}

// Forward for what the caller asks of it: a phrase left out (kSkip), the parse recorded
// (kSteps, where steps is given), a bonus taken off (kBonus). Without the first two,
// which phrase matches where does not matter, only that one does.
template <bool kSkip, bool kSteps, bool kBonus>
int PhraseSearch::ForwardOf(std::size_t d, int* f, std::size_t from, int skip, Step* steps, std::size_t to,
                            const int* bonus) const {
  const std::size_t s = lineStart_[d];
  for (std::size_t j = from + 1; j <= to; ++j) {
    int best = f[j - 1] + (literalOk_[s + j - 1] ? 0 : kUncovered);
    Step step{1, Step::kLiteral};
    if (j >= kTabWidth && tabOk_[s + j - kTabWidth] && f[j - kTabWidth] < best) {
      best = f[j - kTabWidth];
      if constexpr (kSteps) step = Step{kTabWidth, Step::kTabToken};
    }
    for (unsigned bits = endMask_[s + j]; bits != 0; bits &= bits - 1) {
      const int length = std::countr_zero(bits) + kMinPhrase;
      if (f[j - length] < best) {
        if constexpr (kSkip || kSteps) {
          const int code = MatchAt(s + j - length, length);
          if (kSkip && code == skip) continue;
          if constexpr (kSteps) step = Step{static_cast<std::uint8_t>(length), static_cast<std::int16_t>(code)};
        }
        best = f[j - length];
      }
    }
    if constexpr (kBonus) {
      f[j] = best + 1 - (bonus ? bonus[j] : 0);
    } else {
      f[j] = best + 1;
    }
    if (kSteps && steps) steps[j] = step;
  }
  return f[to];
}

void PhraseSearch::Backward(std::size_t d, int* g, std::size_t to) const {
  const std::size_t s = lineStart_[d];
  const std::size_t n = LineLength(d);
  g[n] = 0;
  for (std::size_t i = to; i-- > 0;) {
    int best = g[i + 1] + (literalOk_[s + i] ? 0 : kUncovered);
    if (tabOk_[s + i]) best = std::min(best, g[i + kTabWidth]);
    for (unsigned bits = startMask_[s + i]; bits != 0; bits &= bits - 1) {
      best = std::min(best, g[i + std::countr_zero(bits) + kMinPhrase]);
    }
    g[i] = best + 1;
  }
}

// Only the stretch a change can reach is parsed: a token ending at or before the first
// changed occurrence's start holds none of them, so f up to there stands, with its steps;
// and g from the end of the last one on.
void PhraseSearch::ParseLine(std::size_t d) {
  const std::size_t n = LineLength(d);
  int* f = &lineF_[CostsAt(d)];
  Step* steps = &lineSteps_[CostsAt(d)];
  f[0] = 0;
  const int parsed = Forward(d, f, changeFrom_[d], -1, steps, n);
  cost_[d] = LineCost(d, parsed);
  std::array<std::uint64_t, 2> used{0, 0};  // a line stored raw uses none
  for (std::size_t i = n; i > 0 && parsed == cost_[d]; i -= steps[i].length) {
    const std::int16_t code = steps[i].code;
    if (code >= 0) used[code >> 6] |= std::uint64_t{1} << (code & 63);
  }
  usedBits_[d] = used;
  lineLossKept_[d] = 0;
  Backward(d, &lineG_[CostsAt(d)], changeTo_[d]);
}

void PhraseSearch::CountGains(std::size_t d, const int* oldF, const int* oldG) {
  if (rawCost_[d] == kNoRawForm) {
    oldF ? CountGainsOf<true, true>(d, oldF, oldG) : CountGainsOf<false, true>(d, nullptr, nullptr);
  } else {
    oldF ? CountGainsOf<true, false>(d, oldF, oldG) : CountGainsOf<false, false>(d, nullptr, nullptr);
  }
}

// A candidate's gain in a line is what its occurrence there would save: the line's cost
// less f[i] + 1 + g[i + L]. Overlapping occurrences of one candidate cannot all be used,
// so of those the first that saves is counted, then the next that saves and starts past
// it, and so on. A line parsed again is counted in one pass over both parses, its old
// and its new: the candidates whose gain there did not change (most of them, as a change
// in the table shifts a line's costs alike on either side of where it helps) are not
// touched. kPlain: the line holds no code 127..254.
template <bool kOld, bool kPlain>
void PhraseSearch::CountGainsOf(std::size_t d, const int* oldF, const int* oldG) {
  const std::size_t s = lineStart_[d];
  const std::size_t n = LineLength(d);
  const int* f = &lineF_[CostsAt(d)];
  const int* g = &lineG_[CostsAt(d)];
  // A line that holds codes 127..254 is scored as if each one left literal cost an equal
  // share of what its raw form costs beyond the parse, so that a phrase carrying one of
  // several earns before the others are carried too; with all of them literal the line
  // costs its raw form, with none, its parse.
  const int raw = rawCost_[d];
  const int codes = rawCodes_[d];
  auto scored = [raw, codes](int v) {
    if (kPlain || v < kUncovered) return v;
    const int bytes = v % kUncovered;
    return bytes + (raw - bytes) * (v / kUncovered) / codes;
  };
  const int cost = kPlain ? f[n] : std::min(raw, scored(f[n]));
  const int oldCost = !kOld ? 0 : kPlain ? oldF[n] : std::min(raw, scored(oldF[n]));
  // Where only the change is counted, a candidate's saving at i changes only where
  // cost - f[i] and g[i + L] did not change alike; a position is passed over when the
  // change in g is the same over i + 2..i + m (no step in it between) and equals the
  // change in cost - f[i], unless it starts a candidate that overlaps itself.
  int* stepsTo = changeSteps_.data();  // stepsTo[j]: how often the change in g steps up to j
  if constexpr (kOld && kPlain) {
    stepsTo[0] = 0;
    for (std::size_t j = 1; j <= n; ++j) stepsTo[j] = stepsTo[j - 1] + (g[j] - oldG[j] != g[j - 1] - oldG[j - 1]);
  }
  const int dc = cost - oldCost;
  for (std::size_t i = 0; i < n; ++i) {
    const int m = maxLength_[s + i];  // 0, or kMinPhrase or more
    if (m == 0) continue;
    unsigned todo = (1u << (m - kMinPhrase + 1)) - 1;
    if constexpr (kOld && kPlain) {
      const bool alike =
          stepsTo[i + m] == stepsTo[i + kMinPhrase] && dc - f[i] + oldF[i] == g[i + kMinPhrase] - oldG[i + kMinPhrase];
      if (alike) todo = overlaps_[s + i];
      if (todo == 0) continue;
    }
    const std::uint32_t* ids = &candidate_[(s + i) * kLengths];
    const unsigned chained = overlaps_[s + i];
    for (unsigned lengths = todo; lengths != 0; lengths &= lengths - 1) {
      const int length = std::countr_zero(lengths) + kMinPhrase;
      const int saved = cost - scored(f[i] + 1 + g[i + length]);
      const int savedBefore = kOld ? oldCost - scored(oldF[i] + 1 + oldG[i + length]) : 0;
      const unsigned bit = 1u << (length - kMinPhrase);
      if (!(chained & bit)) {
        const int change = std::max(saved, 0) - std::max(savedBefore, 0);
        if (change != 0) gain_[ids[length - kMinPhrase]] += change;
        continue;
      }
      // In a chain: where the last occurrence counted ends, in the new parse and the old,
      // as the occurrence before this one in the chain left it.
      int* end = &chainEnd_[2 * (i * kLengths + length - kMinPhrase)];
      int endBefore[2] = {0, 0};
      if (overlapsBefore_[s + i] & bit) {
        const std::uint32_t id = ids[length - kMinPhrase];
        std::size_t k = 1;
        while (candidate_[(s + i - k) * kLengths + length - kMinPhrase] != id) ++k;
        const int* before = &chainEnd_[2 * ((i - k) * kLengths + length - kMinPhrase)];
        endBefore[0] = before[0];
        endBefore[1] = before[1];
      }
      const int at = static_cast<int>(i);
      const bool counted = saved > 0 && at >= endBefore[0];
      const bool countedBefore = kOld && savedBefore > 0 && at >= endBefore[1];
      end[0] = counted ? at + length : endBefore[0];
      end[1] = countedBefore ? at + length : endBefore[1];
      const int change = (counted ? saved : 0) - (countedBefore ? savedBefore : 0);
      if (change != 0) gain_[ids[length - kMinPhrase]] += change;
    }
  }
}

long PhraseSearch::ParseAll() {
  // The first call counts every line's gains; later ones only the change in the lines
  // parsed again.
  for (std::uint32_t d : changedLines_) {
    changed_[d] = 0;
    if (host_[d] != SIZE_MAX) continue;  // its text is the end of its host's and is paid for there
    const std::size_t n = LineLength(d);
    std::copy_n(&lineF_[CostsAt(d)], n + 1, oldF_.begin());
    std::copy_n(&lineG_[CostsAt(d)], n + 1, oldG_.begin());
    total_ -= cost_[d];
    ParseLine(d);
    total_ += cost_[d];
    if (gainsKept_) CountGains(d, oldF_.data(), oldG_.data());
  }
  changedLines_.clear();
  if (!gainsKept_) {
    for (std::size_t d = 0; d < LineCount(); ++d)
      if (host_[d] == SIZE_MAX) CountGains(d, nullptr, nullptr);
  }
  gainsKept_ = true;
  return total_;
}

long PhraseSearch::TrialTotal() {
  long total = total_;
  for (std::uint32_t d : changedLines_) {
    if (host_[d] != SIZE_MAX) continue;
    const std::size_t from = changeFrom_[d];  // as ParseLine: f up to there stands
    CopyReach(&lineF_[CostsAt(d)], from);
    total += LineCost(d, Forward(d, f_.data(), from, -1, nullptr, LineLength(d))) - cost_[d];
  }
  return total;
}

void PhraseSearch::CopyReach(const int* f, std::size_t from) {
  constexpr std::size_t kReach = std::max(kMaxPhrase, kTabWidth);  // the longest token
  const std::size_t first = from + 1 - std::min(from + 1, kReach);
  std::copy(f + first, f + from + 1, f_.begin() + static_cast<std::ptrdiff_t>(first));
}

void PhraseSearch::ForgetChanges() {
  for (std::uint32_t d : changedLines_) changed_[d] = 0;
  changedLines_.clear();
}

// The loss of a phrase in a line is the cost of the line's cheapest parse without it, less
// its cost now. Costs before the phrase's first occurrence do not depend on it, and nor do
// those of the rest of the line after its last one: every parse has a token boundary k
// within the eight characters after the last occurrence's start (no token is longer),
// and from there the cheapest rest is g[k] with or without the phrase. So only the span
// between is parsed again, and the line's cost without the phrase is the least
// f[k] + g[k] over that window.
void PhraseSearch::ComputeLosses() {
  loss_.fill(0);
  for (std::size_t d = 0; d < LineCount(); ++d) {
    const std::array<std::uint64_t, 2> used = usedBits_[d];
    if ((used[0] | used[1]) == 0) continue;
    std::vector<int>& lineLoss = lineLoss_[d];
    if (lineLossKept_[d]) {
      // A line's losses change only with its parse: the phrases it uses occur in it, so
      // a change to any of them has it parsed again.
      std::size_t k = 0;
      for (int word = 0; word < 2; ++word) {
        for (std::uint64_t bits = used[word]; bits != 0; bits &= bits - 1)
          loss_[word * 64 + std::countr_zero(bits)] += lineLoss[k++];
      }
      continue;
    }
    lineLoss.clear();
    lineLossKept_[d] = 1;
    const std::size_t s = lineStart_[d];
    const std::size_t n = LineLength(d);
    const int* base = &lineF_[CostsAt(d)];
    const int* g = &lineG_[CostsAt(d)];
    for (int word = 0; word < 2; ++word) {
      for (std::uint64_t bits = used[word]; bits != 0; bits &= bits - 1) {
        const int code = word * 64 + std::countr_zero(bits);
        const std::uint32_t id = table_[code];
        const auto [firstAt, lastAt] = OccurrencesIn(id, s, s + n);  // the line uses it, so it occurs
        const std::size_t from = firstAt - s;
        const std::size_t last = lastAt - s;
        const std::size_t to = std::min(n, last + kTabWidth);
        CopyReach(base, from);
        Forward(d, f_.data(), from, code, nullptr, to);
        int without = INT_MAX;
        for (std::size_t k = last + 1; k <= to; ++k) without = std::min(without, f_[k] + g[k]);
        without = LineCost(d, without);
        lineLoss.push_back(without - cost_[d]);
        loss_[code] += without - cost_[d];
      }
    }
  }
}

// Two candidates compete when one holds the other or they overlap by two or more
// characters: their gains were counted on the same text, so only one of them should join
// the table per round.
// Compared in the packed keys themselves: this runs for every pair of a round's picks
// and the candidates passed over, and spelling each key out as a string cost more than
// the rest of a short text's search.
bool PhraseSearch::Competes(std::uint32_t a, std::uint32_t b) const {
  const std::uint64_t x = key_[a], y = key_[b];
  const int lx = static_cast<int>(x >> 56), ly = static_cast<int>(y >> 56);
  auto holds = [](std::uint64_t outer, int outerLength, std::uint64_t inner, int innerLength) {
    for (int at = 0; at + innerLength <= outerLength; ++at) {
      if (KeyBytes(outer, at, innerLength) == KeyBytes(inner, 0, innerLength)) return true;
    }
    return false;
  };
  if (holds(x, lx, y, ly) || holds(y, ly, x, lx)) return true;
  for (int k = 2; k < std::min(lx, ly); ++k) {
    if (KeyBytes(x, lx - k, k) == KeyBytes(y, 0, k) || KeyBytes(y, ly - k, k) == KeyBytes(x, 0, k)) return true;
  }
  return false;
}

std::vector<std::uint32_t> PhraseSearch::Strongest(std::size_t count) const {
  // Each candidate as one number that orders as the candidates do: the larger gain
  // first, ties to the lower id. Plain numbers compare far faster than a comparison that
  // looks up both scores (this runs every round, over every candidate).
  // Competing candidates are passed over, so look a little deeper than count: the best
  // so many are kept in a heap with the weakest of them on top, which most candidates
  // fall below at one comparison. The order is total, so these are the first of a sort.
  const std::size_t deepest = 8 * count;
  std::vector<std::uint64_t> order;
  order.reserve(deepest);
  // Once the heap is full, a candidate must gain more than its weakest to enter (one
  // that gains as much has the higher id, so it orders below).
  int threshold = 0;
  for (std::uint32_t id = 0; id < gain_.size() && deepest > 0; ++id) {
    if (gain_[id] <= threshold || codeOf_[id] >= 0 || tabu_[id]) continue;
    const std::uint64_t entry = static_cast<std::uint64_t>(gain_[id]) << 32 | (UINT32_MAX - id);
    if (order.size() < deepest) {
      order.push_back(entry);
      std::push_heap(order.begin(), order.end(), std::greater<>());
      if (order.size() < deepest) continue;
    } else {
      std::pop_heap(order.begin(), order.end(), std::greater<>());
      order.back() = entry;
      std::push_heap(order.begin(), order.end(), std::greater<>());
    }
    threshold = static_cast<int>(order.front() >> 32);
  }
  std::sort(order.begin(), order.end(), std::greater<>());
  std::vector<std::uint32_t> picked;
  for (std::uint64_t entry : order) {
    const std::uint32_t id = UINT32_MAX - static_cast<std::uint32_t>(entry);
    if (picked.size() == count) break;
    bool clash = false;
    for (std::uint32_t p : picked) clash = clash || Competes(id, p);
    if (!clash) picked.push_back(id);
  }
  return picked;
}

// Fill: the free codes a batch at a time, re-scoring in between so that later picks see
// the earlier ones.
void PhraseSearch::Fill(std::size_t batch) {
  std::vector<int> freeCodes;
  for (int code = kPhraseCount - 1; code >= 0; --code) {
    if (usable_[code] && table_[code] == kNoCandidate) freeCodes.push_back(code);
  }
  while (!freeCodes.empty()) {
    ParseAll();
    const std::vector<std::uint32_t> picks = Strongest(std::min(batch, freeCodes.size()));
    if (picks.empty()) break;
    for (std::uint32_t id : picks) {
      SetPhrase(freeCodes.back(), id);
      freeCodes.pop_back();
    }
  }
}

// The codes in use, the phrases that earn least first (by the last ComputeLosses).
std::vector<int> PhraseSearch::Weakest() const {
  std::vector<int> codes;
  for (int code = 0; code < kPhraseCount; ++code) {
    if (table_[code] != kNoCandidate) codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end(),
            [&](int a, int b) { return loss_[a] != loss_[b] ? loss_[a] < loss_[b] : a < b; });
  return codes;
}

// Refine: swap the phrases that earn least for candidates that would earn more, until no
// swap pays. A batch that does not pay is undone and retried at half its size; a single
// swap that does not pay bars its candidate. Returns the document's stored bytes.
long PhraseSearch::Refine() {
  constexpr int kRounds = 24;
  constexpr std::size_t kSwapBatch = 16;
  long total = ParseAll();
  for (int round = 0; round < kRounds; ++round) {
    ComputeLosses();
    const std::vector<int> weakest = Weakest();
    const std::vector<std::uint32_t> strongest = Strongest(kSwapBatch);
    std::vector<std::pair<int, std::uint32_t>> swaps;  // code, candidate
    for (std::size_t k = 0; k < strongest.size() && k < weakest.size(); ++k) {
      if (gain_[strongest[k]] <= loss_[weakest[k]]) break;
      swaps.emplace_back(weakest[k], strongest[k]);
    }
    if (swaps.empty()) break;
    for (std::size_t size = swaps.size(); size > 0; size /= 2) {
      std::vector<std::uint32_t> undo;
      for (std::size_t k = 0; k < size; ++k) {
        undo.push_back(table_[swaps[k].first]);
        SetPhrase(swaps[k].first, swaps[k].second);
      }
      const long next = TrialTotal();
      if (next < total) break;
      for (std::size_t k = size; k-- > 0;) SetPhrase(swaps[k].first, undo[k]);
      ForgetChanges();  // the table is as the kept parses have it
      if (size == 1) tabu_[swaps[0].second] = 1;
    }
    total = ParseAll();
  }
  return total;
}

void PhraseSearch::Restore(const std::array<std::uint32_t, kPhraseCount>& table) {
  // The entries that differ are emptied first, so that no candidate is ever in two
  // entries at once; an entry that holds its phrase already is left alone, and so are
  // the lines that only it reaches.
  for (int code = 0; code < kPhraseCount; ++code)
    if (table_[code] != table[code]) SetPhrase(code, kNoCandidate);
  for (int code = 0; code < kPhraseCount; ++code) SetPhrase(code, table[code]);
  std::fill(tabu_.begin(), tabu_.end(), 0);
}

long PhraseSearch::Unbeatable() const {
  long total = 0;
  std::vector<int> f(f_.size());
  for (std::size_t d = 0; d < LineCount(); ++d) {
    if (host_[d] != SIZE_MAX) continue;
    const std::size_t s = lineStart_[d];
    const std::size_t n = LineLength(d);
    f[0] = 0;
    for (std::size_t j = 1; j <= n; ++j) {
      int best = f[j - 1];
      if (j >= kTabWidth && tabOk_[s + j - kTabWidth]) best = std::min(best, f[j - kTabWidth]);
      for (std::size_t length = kMinPhrase; length <= kMaxPhrase && length <= j; ++length) {
        if (maxLength_[s + j - length] >= length) best = std::min(best, f[j - length]);
      }
      f[j] = best + 1;
    }
    total += f[n] + 1;  // and its line end
  }
  return total;
}

// Two starts, each filled and refined: one in large batches, one in small ones, which see
// each other's picks sooner. Neither wins on every text (small batches do better on
// prose, large ones on long lists of near-identical lines), so the smaller document is
// kept. Then kicks out of the local optimum: drop a quarter of the phrases, refill,
// refine, and keep the result only when the document got smaller. The first kick drops
// the phrases that earn least; dropping the same ones again leads back to the same
// table, so the later kicks drop phrases picked at random, which reaches tables that
// the first cannot. They are as many as a fixed amount of work allows, the starts' share
// counted (each kick costs about a fill and a refinement of the whole text, the two
// starts about ten kicks), so that a document of any size that fits the image takes
// about as long as a full image, a short one with many kicks and a full image with a
// few, and the same text always gets the same table. A text too large for the image
// still gets the kicks of the smaller budget used before the starts were counted; a text
// of a few lines, where a kick can change little, gets one for every 256 characters, so
// that binding it (in tests, in the fuzzer) stays quick.
long PhraseSearch::Search() {
  constexpr std::size_t kCoarseBatch = 32;
  constexpr std::size_t kFineBatch = 4;
  constexpr int kKickDrop = 32;
  constexpr std::size_t kKickBatch = 8;         // a kick's refill: nearly as good as kFineBatch, half the rounds
  constexpr std::size_t kSearchWork = 4900000;  // characters of distinct text, times kicks and starts
  constexpr std::size_t kStartKicks = 10;       // what the two starts cost, in kicks
  constexpr std::size_t kLeastWork = 2000000;   // characters of distinct text, times kicks
  constexpr std::size_t kMostKicks = 128;
  constexpr std::size_t kTextPerKick = 256;  // characters of distinct text, for short texts
  Fill(kCoarseBatch);
  long best = Refine();
  // No table stores the text in fewer bytes than one holding every candidate, and a later
  // table is taken only when it does better: a search that gets there is done. A text of
  // a few lines often does at its first start, and then the other start and the kicks
  // would only find it again.
  const long unbeatable = Unbeatable();
  if (best == unbeatable) return best;
  std::array<std::uint32_t, kPhraseCount> kept = table_;
  std::array<std::uint32_t, kPhraseCount> empty;
  empty.fill(kNoCandidate);
  Restore(empty);
  Fill(kFineBatch);
  if (long fine = Refine(); fine < best) {
    best = fine;
    kept = table_;
  }
  const std::size_t size = std::max<std::size_t>(text_.size(), 1);
  const std::size_t budget = std::max(kSearchWork / size, kStartKicks) - kStartKicks;
  const std::size_t kicks =
      std::clamp<std::size_t>(std::min(std::max(budget, kLeastWork / size), size / kTextPerKick), 1, kMostKicks);
  std::uint32_t seed = 1;
  for (std::size_t kick = 0; kick < kicks && best > unbeatable; ++kick) {
    Restore(kept);
    std::vector<int> drop;
    if (kick == 0) {
      ParseAll();
      ComputeLosses();
      drop = Weakest();
    } else {
      for (int code = 0; code < kPhraseCount; ++code) {
        if (table_[code] != kNoCandidate) drop.push_back(code);
      }
      // Fisher-Yates with a fixed generator of its own, so that every build picks alike.
      for (std::size_t k = drop.size(); k > 1; --k) {
        seed = seed * 1103515245u + 12345u;
        std::swap(drop[k - 1], drop[(seed >> 8) % k]);
      }
    }
    for (std::size_t k = 0; k < drop.size() && k < static_cast<std::size_t>(kKickDrop); ++k) {
      SetPhrase(drop[k], kNoCandidate);
    }
    Fill(kKickBatch);
    if (long total = Refine(); total < best) {
      best = total;
      kept = table_;
    }
  }
  Restore(kept);
  return best;
}

void PhraseSearch::ChooseTable() {
  if (!usePhrases_ || key_.empty()) return;
  Search();
}

void PhraseSearch::UseTable(const std::array<std::string, 128>& phrases) {
  std::unordered_map<std::string, int> codes;
  for (int code = kPhraseCount - 1; code >= 0; --code) {
    if (usable_[code]) codes[phrases[code]] = code;  // the first of equal phrases wins
  }
  for (std::uint32_t id = 0; id < key_.size(); ++id) {
    auto it = codes.find(UnpackKey(key_[id]));
    if (it != codes.end()) SetPhrase(it->second, id);
  }
}

std::array<std::string, 128> PhraseSearch::Table() const {
  std::array<std::string, 128> phrases;
  for (int code = 0; code < kPhraseCount; ++code) {
    if (table_[code] != kNoCandidate) phrases[code] = UnpackKey(key_[table_[code]]);
  }
  return phrases;
}

std::string PhraseSearch::Encode(std::size_t d, bool* raw) {
  const std::size_t n = LineLength(d);
  f_[0] = 0;
  const bool asRaw = Forward(d, f_.data(), 0, -1, steps_.data(), n) > rawCost_[d];
  if (raw) *raw = asRaw;
  if (asRaw) return static_cast<char>(image::kRawLineMarker) + text_.substr(lineStart_[d], n);
  std::vector<std::size_t> at;
  return Spell(d, n, at);
}

// The bytes of the parse of line d recorded in steps_; at[i] is where the encoding of
// the line's characters from i on starts (for the positions where a token starts).
std::string PhraseSearch::Spell(std::size_t d, std::size_t n, std::vector<std::size_t>& at) {
  const std::size_t s = lineStart_[d];
  std::string out;
  std::vector<std::size_t> starts;  // token start positions, last first
  for (std::size_t i = n; i > 0; i -= steps_[i].length) {
    const Step step = steps_[i];
    starts.push_back(i - step.length);
    if (step.code == Step::kLiteral) {
      out += text_[s + i - 1];
    } else if (step.code == Step::kTabToken) {
      out += static_cast<char>(kTab);
    } else {
      out += static_cast<char>(kFirstPhraseCode + step.code);
    }
  }
  std::reverse(out.begin(), out.end());
  at.assign(n + 1, SIZE_MAX);
  at[n] = out.size();
  for (std::size_t k = 0; k < starts.size(); ++k) at[starts[k]] = starts.size() - 1 - k;
  return out;
}

// Whether the parse of line d recorded in steps_ leaves a code 127..254 literal (the
// boundaries' bonus can outweigh what that costs on a long line with many tails).
bool PhraseSearch::LeavesCodesLiteral(std::size_t d, std::size_t n) const {
  for (std::size_t i = n; i > 0; i -= steps_[i].length)
    if (steps_[i].code == Step::kLiteral && !literalOk_[lineStart_[d] + i - 1]) return true;
  return false;
}

std::vector<std::string> PhraseSearch::EncodeAll() {
  const std::size_t count = LineCount();
  std::vector<std::string> encoded(count);
  std::vector<int> cost(count);
  std::vector<std::size_t> at;
  std::vector<bool> raw(count);
  for (std::size_t d = 0; d < count; ++d) {
    bool isRaw = false;
    encoded[d] = Encode(d, &isRaw);
    raw[d] = isRaw;
    cost[d] = static_cast<int>(encoded[d].size());
  }

  // Each line's host is given a parse that passes through the boundaries that pay.
  const std::vector<std::size_t>& host = host_;
  std::vector<std::vector<std::size_t>> tails(count);
  for (std::size_t t = 0; t < count; ++t)
    if (host[t] != SIZE_MAX) tails[host[t]].push_back(t);

  std::vector<int> bonus;
  for (std::size_t d = 0; d < count; ++d) {
    if (tails[d].empty() || raw[d]) continue;  // a raw line keeps its form
    const std::size_t n = LineLength(d);
    bonus.assign(n + 1, 0);
    for (std::size_t t : tails[d]) bonus[n - LineLength(t)] += cost[t] + 1;  // its bytes and its line end
    // The cheapest parse less the bonus of every boundary it passes.
    int* f = f_.data();
    f[0] = 0;
    Forward(d, f, 0, -1, steps_.data(), n, bonus.data());
    int plainCost = cost[d];
    for (std::size_t t : tails[d])
      if (encoded[d].ends_with(encoded[t])) plainCost -= cost[t] + 1;  // shared already
    if (f[n] >= plainCost || LeavesCodesLiteral(d, n)) continue;
    encoded[d] = Spell(d, n, at);
    for (std::size_t t : tails[d]) {
      const std::size_t p = n - LineLength(t);
      if (at[p] != SIZE_MAX) encoded[t] = encoded[d].substr(at[p]);
    }
  }
  return encoded;
}

}  // namespace

Compressed Compress(const std::vector<PlainLine>& lines, const CompressOptions& options) {
  PhraseSearch search(lines, options);
  search.ChooseTable();
  Compressed out;
  out.phrases = search.Table();
  const std::vector<std::string> distinct = search.EncodeAll();
  out.encoded.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) out.encoded.push_back(distinct[search.DistinctOf(k)]);
  return out;
}

std::string EncodeLine(const PlainLine& line, const std::array<std::string, 128>& phrases,
                       const CompressOptions& options) {
  PhraseSearch search({line}, options);
  search.UseTable(phrases);
  return search.Encode(0);
}

}  // namespace lectern::bind
