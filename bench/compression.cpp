// Compression benchmark: how small the phrase compressor makes the two reference corpora,
// texts of other kinds that Debian ships (licences, a changelog, a README), and a document
// that fills a whole image, and how long that takes. Every line is decoded
// back and compared; a mismatch is reported and makes the exit status non-zero.
//
// Stored size is what the image writer's blocks would cover: stored lines with their line
// ends, identical lines (and a line that is the tail of another) sharing their bytes. A
// corpus line holding codes 127..254 cannot be phrase-coded and is stored raw (marker,
// bytes, line end).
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
#include "text/cp437.h"
#include "text/utf8.h"
#include "store/image.h"
#include "store/image_writer.h"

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

bool NeedsRaw(const std::string& line) {
  for (unsigned char c : line) {
    if (c >= 127 && c <= 254) return true;
  }
  return false;
}

// The text the viewer reads back from a stored plain line: phrases expanded, a tab as
// eight blanks.
std::string ViewerText(const std::string& stored, const std::array<std::string, 128>* phrases) {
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
  std::vector<std::string> stored(lines.size());  // raw lines now, the others once encoded
  std::vector<std::size_t> plainAt;               // where each plain line goes in stored
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (NeedsRaw(lines[k])) {
      stored[k] = "\x01" + lines[k];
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
          c == 16 || c == 17 || c >= 127) {
        std::printf("  phrase \"%s\" holds code %d\n", phrase.c_str(), c);
        r.ok = false;
      }
    }
  }
  for (std::size_t k = 0; k < plain.size() && k < out.encoded.size(); ++k) stored[plainAt[k]] = out.encoded[k];
  r.storedBytes = lectern::image::StoredBytes(stored, true);
  return r;
}

void Report(const char* name, const Result& r, double target) {
  const double ratio = static_cast<double>(r.storedBytes) / static_cast<double>(r.sourceBytes);
  std::printf("%-14s %6zu lines  source %7zu  stored %7zu  ratio %.4f", name, r.lines, r.sourceBytes, r.storedBytes,
              ratio);
  if (target > 0) std::printf("  target %.2f %s", target, ratio <= target ? "met" : "MISSED");
  std::printf("  %.3f s%s\n", r.seconds, r.ok ? "" : "  ROUND TRIP FAILED");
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

  // Texts the compressor was not tuned on.
  const struct {
    const char* name;
    const char* path;
  } debian[] = {
      {"GPL-3", "/usr/share/common-licenses/GPL-3"},
      {"Apache-2.0", "/usr/share/common-licenses/Apache-2.0"},
      {"gzip ChangeLog", "/usr/share/doc/gzip/changelog.gz"},
      {"nodejs README", "/usr/share/doc/nodejs/README.md"},
  };
  std::size_t debianSource = 0, debianStored = 0;
  for (const auto& d : debian) {
    const std::string text = ReadDebianText(d.path);
    if (text.empty()) {
      std::printf("%-14s not found at %s\n", d.name, d.path);
      continue;
    }
    const Result r = Measure(text);
    Report(d.name, r, 0);
    ok = ok && r.ok;
    debianSource += r.sourceBytes;
    debianStored += r.storedBytes;
  }
  if (debianSource > 0) {
    std::printf("%-14s %6s        source %7zu  stored %7zu  ratio %.4f\n", "Debian texts", "", debianSource, debianStored,
                static_cast<double>(debianStored) / static_cast<double>(debianSource));
  }

  const Result synthetic = Measure(SyntheticText(260000));
  Report("synthetic", synthetic, 0);
  ok = ok && synthetic.ok;

  return ok ? 0 : 1;
}
