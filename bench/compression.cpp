// Compression benchmark: how small the phrase compressor makes the two corpora it is tuned
// on, a held-out set of texts of other kinds that Debian ships (licences, a FAQ, READMEs,
// release notes, a changelog) that it is never tuned on, and a document that fills a whole
// image, and how long that takes. Every line is decoded
// back and compared; a mismatch is reported and makes the exit status non-zero. Each set
// is set against fixed figures measured before the work on text the compressor was not
// tuned on: the tuning set may not be worse (else the exit status is non-zero), and the
// held-out set's change is reported against its target.
//
// Stored size is what the image writer's blocks would cover: stored lines with their line
// ends, identical lines (and a line that is the tail of another) sharing their bytes. The
// lines are stored as lectern-bind stores plain text: a line holding codes 127..254 is
// phrase-coded when phrases carry all of them, else the compressor stores it raw (marker,
// bytes, line end), and a line that fits the screen takes the character-run form where
// that is smaller.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "bind/compress.h"
#include "bind/lookalikes.h"
#include "bind/runs.h"
#include "store/image.h"
#include "store/image_writer.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace {

using lectern::bind::Compress;
using lectern::bind::Compressed;
using lectern::bind::CompressOptions;
using lectern::bind::PlainLine;

constexpr std::size_t kImageTextCapacity = 2 * lectern::image::kBlockSize;  // blocks A and B

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A UTF-8 text (gzip-compressed when its name ends in .gz) as the corpora are normalised:
// typographic characters as their look-alikes, tabs expanded at 8-column stops, trailing
// blanks stripped, code page 437 with "?" for what it lacks. Empty when it is missing.
std::string ReadDebianText(const std::string& path) {
  std::string raw;
  if (path.ends_with(".gz")) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return "";
    char buffer[65536];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
    gzclose(in);
  } else {
    raw = ReadFile(path);
  }
  std::string out, line;
  auto endLine = [&] {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
    line.clear();
  };
  std::size_t pos = 0;
  while (pos < raw.size()) {
    char32_t cp;
    if (!lectern::DecodeUtf8(raw, pos, cp)) cp = '?';
    if (cp == '\n') {
      endLine();
    } else if (cp == '\t') {
      line.append(8 - line.size() % 8, ' ');
    } else if (cp == '\r' || cp < 0x20) {
      continue;
    } else if (std::optional<std::string_view> like = lectern::bind::LookAlike(cp)) {
      line += *like;
    } else if (std::optional<std::uint8_t> code = lectern::cp437::FromUnicode(cp)) {
      line += static_cast<char>(*code);
    } else {
      line += '?';
    }
  }
  if (!line.empty()) endLine();
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The character-run form that lectern-bind may store a line as: for a line that fits the
// screen and holds no code below 32 (a run line shows those as blanks).
std::string RunForm(const std::string& line) {
  if (line.empty() || line.size() > 80) return "";
  for (unsigned char c : line)
    if (c < 32) return "";
  return lectern::bind::CharacterRunLine(line);
}

// The text the viewer reads back from a stored plain line: phrases expanded, a tab as
// eight blanks; behind the raw-line marker every byte as it is.
std::string ViewerText(const std::string& stored, const std::array<std::string, 128>* phrases) {
  if (phrases && stored.starts_with('\x01')) return ViewerText(stored.substr(1), nullptr);
  std::string text;
  for (unsigned char c : stored) {
    if (c == 9) {
      text.append(8, ' ');
    } else if (phrases && c >= 127 && c <= 254) {
      text += (*phrases)[c - 127];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

struct Result {
  std::size_t sourceBytes = 0, storedBytes = 0, lines = 0;
  double seconds = 0;
  bool ok = true;
};

Result Measure(const std::string& source) {
  Result r;
  r.sourceBytes = source.size();
  const std::vector<std::string> lines = SplitLines(source);
  r.lines = lines.size();
  std::vector<PlainLine> plain;
  std::vector<std::string> stored(lines.size());   // run lines now, the others once encoded
  std::vector<std::string> runForm(lines.size());  // the character-run form, where one may stand
  std::vector<std::size_t> plainAt;                // where each plain line goes in stored
  for (std::size_t k = 0; k < lines.size(); ++k) {
    runForm[k] = RunForm(lines[k]);
    if (!runForm[k].empty() && runForm[k].size() < (lines[k].size() + 7) / 8) {
      stored[k] = runForm[k];
    } else {
      plain.push_back(PlainLine{lines[k], 0});
      plainAt.push_back(k);
    }
  }

  const auto start = std::chrono::steady_clock::now();
  const Compressed out = Compress(plain, CompressOptions{});
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (std::size_t k = 0; k < plain.size() && r.ok; ++k) {
    if (k >= out.encoded.size() || ViewerText(out.encoded[k], &out.phrases) != ViewerText(plain[k].text, nullptr)) {
      std::printf("  round trip fails at plain line %zu\n", k + 1);
      r.ok = false;
    }
  }
  if (out.encoded.size() != plain.size()) r.ok = false;
  for (const std::string& phrase : out.phrases) {
    for (unsigned char c : phrase) {
      // Only characters drawn as themselves in one column may stand in a phrase.
      if (c == 0 || c == 1 || c == 9 || c == 12 || c == 13 || c == 27 || c == 3 || c == 4 || c == 5 || c == 6 ||
          c == 16 || c == 17 || c == 255) {
        std::printf("  phrase \"%s\" holds code %d\n", phrase.c_str(), c);
        r.ok = false;
      }
    }
  }
  for (std::size_t k = 0; k < plain.size() && k < out.encoded.size(); ++k) stored[plainAt[k]] = out.encoded[k];
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (!runForm[k].empty() && runForm[k].size() < stored[k].size()) stored[k] = runForm[k];
  r.storedBytes = lectern::image::StoredBytes(stored, true);
  return r;
}

void Report(const char* name, const Result& r, double target) {
  const double ratio = static_cast<double>(r.storedBytes) / static_cast<double>(r.sourceBytes);
  std::printf("%-24s %6zu lines  source %7zu  stored %7zu  ratio %.4f", name, r.lines, r.sourceBytes, r.storedBytes,
              ratio);
  if (target > 0) std::printf("  target %.2f %s", target, ratio <= target ? "met" : "MISSED");
  std::printf("  %.3f s%s\n", r.seconds, r.ok ? "" : "  ROUND TRIP FAILED");
}

// The two sets as lectern-bind stored them before lines that end other lines were given
// their hosts' last bytes (the binder of commit 77fb9cf^, run over the same texts with
// this file's normalisation and measure): the reference that the work on text the
// compressor was never tuned on is measured against.
struct Reference {
  std::size_t sourceBytes, storedBytes;
};
constexpr Reference kTuningBefore{576565, 258723};
constexpr Reference kHeldOutBefore{429080, 210449};
constexpr double kHeldOutTarget = -1.0;  // per cent, relative

// A set's totals, and against the reference the relative change of its ratio, with the
// target per cent when one is given (negative: smaller), else whether it is no worse.
// Returns false only when a set without a target came out worse.
bool ReportSet(const char* name, std::size_t source, std::size_t stored, const Reference& before, double target) {
  const double ratio = static_cast<double>(stored) / static_cast<double>(source);
  std::printf("%-24s source %7zu  stored %7zu  ratio %.4f", name, source, stored, ratio);
  if (source != before.sourceBytes) {
    std::printf("  (not the texts of the reference figures)\n");
    return true;
  }
  const double was = static_cast<double>(before.storedBytes) / static_cast<double>(before.sourceBytes);
  const double change = 100.0 * (ratio - was) / was;
  std::printf("  before %.4f  change %+.2f %%", was, change);
  if (target < 0) {
    std::printf("  target %+.2f %% %s\n", target, change <= target ? "met" : "MISSED");
    return true;
  }
  std::printf("  %s\n", stored <= before.storedBytes ? "no worse" : "WORSE");
  return stored <= before.storedBytes;
}

// Filler prose from a fixed vocabulary, wrapped at 72 columns, with indented paragraphs,
// bold words and page-break marks: text unlike either corpus, for timing.
std::string SyntheticText(std::size_t bytes) {
  static const char* const kWords[] = {
      "the",      "of",         "and",     "to",      "a",       "in",     "is",        "that",
      "for",      "it",         "as",      "with",    "be",      "on",     "not",       "this",
      "by",       "are",        "or",      "from",    "at",      "which",  "an",        "but",
      "have",     "manuscript", "viewer",  "program", "section", "line",   "screen",    "printer",
      "document", "reader",     "command", "option",  "display", "memory", "character", "between",
      "another",  "following",  "without", "through", "number",  "system"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::string text, line;
  while (text.size() < bytes) {
    const bool indent = next() % 4 == 0;
    line = indent ? "        " : "";
    for (int words = 0; words < 60; ++words) {
      // Zipf-like: low indices far more often.
      const std::size_t w = (next() % kCount) * (next() % kCount) / kCount;
      std::string word = kWords[w];
      if (next() % 40 == 0) word = "\x06" + word + "\x05";
      if (line.size() + word.size() + 1 > 72) {
        text += line + "\n";
        line = indent ? "    " : "";
      }
      if (!line.empty() && line.back() != ' ') line += ' ';
      line += word;
    }
    text += line + ".\n\n";
  }
  return text;
}

}  // namespace

int main() {
  const std::string dir = LECTERN_CORPORA_DIR "/";
  const std::string faq = ReadFile(dir + "faq.txt");
  const std::string bash = ReadFile(dir + "bashman.txt");
  if (faq.empty() || bash.empty()) {
    std::printf("corpora not found in %s\n", dir.c_str());
    return 1;
  }
  bool ok = true;

  const Result faqResult = Measure(faq);
  Report("faq.txt", faqResult, 0.50);
  const Result bashResult = Measure(bash);
  Report("bashman.txt", bashResult, 0.45);
  ok = ok && faqResult.ok && bashResult.ok;

  // A whole image's worth of real text: the FAQ followed by as much of the bash manual as
  // brings the stored text up to the capacity of the two blocks, found in a few steps.
  Result full;
  double wanted = static_cast<double>(faq.size()) + static_cast<double>(kImageTextCapacity - faqResult.storedBytes) *
                                                        static_cast<double>(bash.size()) / bashResult.storedBytes;
  for (int step = 0; step < 4; ++step) {
    const auto extra = static_cast<std::size_t>(std::clamp(wanted - faq.size(), 0.0, double(bash.size())));
    const std::size_t at = bash.find('\n', extra);
    const Result r = Measure(faq + bash.substr(0, at == std::string::npos ? bash.size() : at + 1));
    ok = ok && r.ok;
    if (r.storedBytes <= kImageTextCapacity && r.sourceBytes > full.sourceBytes) full = r;
    // Aim a little short so that one of the steps fits.
    wanted += (static_cast<double>(kImageTextCapacity) * 0.998 - static_cast<double>(r.storedBytes)) *
              static_cast<double>(r.sourceBytes) / static_cast<double>(r.storedBytes);
  }
  Report("full image", full, 0);

  // The held-out set: texts the compressor was never tuned on (bench/held-out/README.md),
  // each compressed as a document of its own.
  const char* const heldOut[] = {
      "MPL-2.0.txt",         "LGPL-2.1.txt",  "net-snmp-FAQ.txt",        "pcre-README.txt",
      "gcc-README.Bugs.txt", "make-NEWS.txt", "openssh-NEWS.Debian.txt", "make-changelog.Debian.txt"};
  std::size_t heldSource = 0, heldStored = 0;
  for (const char* name : heldOut) {
    const std::string text = ReadDebianText(std::string(LECTERN_SOURCE_DIR "/bench/held-out/") + name);
    if (text.empty()) {
      std::printf("%-14s missing from bench/held-out\n", name);
      ok = false;
      continue;
    }
    const Result r = Measure(text);
    Report(name, r, 0);
    ok = ok && r.ok;
    heldSource += r.sourceBytes;
    heldStored += r.storedBytes;
  }
  // The tuning set may not come out worse than before (a limit); the held-out set's
  // target is reported.
  ok = ReportSet("tuning set (both corpora)", faqResult.sourceBytes + bashResult.sourceBytes,
                 faqResult.storedBytes + bashResult.storedBytes, kTuningBefore, 0) &&
       ok;
  if (heldSource > 0) ReportSet("held-out set", heldSource, heldStored, kHeldOutBefore, kHeldOutTarget);

  const Result synthetic = Measure(SyntheticText(260000));
  Report("synthetic", synthetic, 0);
  ok = ok && synthetic.ok;

  return ok ? 0 : 1;
}
