// The lectern-bind command line: bind a source into an image and a reader, or dump one.
#include "bind/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "bind/bind.h"
#include "bind/convert.h"
#include "bind/dump.h"
#include "bind/files.h"
#include "bind/html.h"
#include "bind/source.h"
#include "bind/viewer_check.h"
#include "store/image.h"
#include "store/image_file.h"
#include "text/cp437.h"
#include "text/error.h"
#include "text/utf8.h"

#ifndef LECTERN_VERSION
#define LECTERN_VERSION "0"
#endif

namespace lectern::bind {
namespace {

constexpr const char* kName = "lectern-bind";
constexpr std::size_t kMostDiagnostics = 50;
// No viewer comes near this size; a bigger --viewer or --dump file is no Lectern program.
constexpr std::uint64_t kMostProgramBytes = 256ull << 20;
// HELP.DOC is a page or two of text; the viewer shows its first lines only.
constexpr std::uint64_t kMostHelpBytes = 1ull << 20;

struct Options {
  std::string source;
  std::string output;
  std::string exe;
  std::string viewer;
  std::string html;
  std::string webViewer;
  std::string helpFile;
  std::string lang;
  std::string dump;
  std::string fromCode;
  std::optional<std::uint8_t> replacement;
  bool strict = false;
  bool stats = false;
  std::optional<bool> markdown;  // --markdown or --plain; else the source's name decides
  int width = 0;
  int sections = 0;
  bool help = false, version = false;
};

// What an option whose value is optional gets without one: no argument can hold a NUL.
constexpr std::string_view kNoValue{"\0", 1};

// One option of the command line: the usage, the parsing and the rules of which options
// go together all come from this table.
struct OptionSpec {
  std::string_view name;   // "--output"
  char shortName;          // 'o', or 0
  std::string_view shown;  // what the usage shows after the name: " FILE", "[=C]", "=CHARSET"
  std::string_view help;   // the usage's lines for it, '\n' between them
  enum Value : std::uint8_t { kNone, kRequired, kOptional } value;
  // Sets the option from its value (empty for kNone, kNoValue for kOptional without one);
  // the result is a message for a bad value.
  Error (*set)(Options&, const std::string& value);
  std::string_view onlyWith = {};  // the option without which it means nothing
  bool withDump = false;           // goes with --dump
};

[[nodiscard]] Error Number(const std::string& value, int low, int high, int& out) {
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return "";
  int n = std::stoi(value);
  if (n < low || n > high) return "";
  out = n;
  return std::nullopt;
}

constexpr OptionSpec kOptionSpecs[] = {
    {"--output",
     'o',
     " FILE",
     "write the manuscript image to FILE (with --dump: the source)",
     OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error { return o.output = v, std::nullopt; },
     {},
     true},
    {"--exe", 0, " FILE", "write a copy of the viewer with the manuscript attached", OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error { return o.exe = v, std::nullopt; }},
    {"--viewer", 0, " PATH", "the viewer to copy for --exe (default: the lectern beside\nlectern-bind)",
     OptionSpec::kRequired, [](Options& o, const std::string& v) -> Error { return o.viewer = v, std::nullopt; },
     "--exe"},
    {"--html", 0, " FILE", "write one web page that shows the manuscript in a browser", OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error { return o.html = v, std::nullopt; }},
    {"--web-viewer", 0, " PATH", "the web viewer page for --html (default: the\nlectern-web.html beside lectern-bind)",
     OptionSpec::kRequired, [](Options& o, const std::string& v) -> Error { return o.webViewer = v, std::nullopt; },
     "--html"},
    {"--help-file", 0, " PATH",
     "the help text for --html (default: the HELP.DOC beside\nlectern-bind, when there is one)", OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error { return o.helpFile = v, std::nullopt; }, "--html"},
    {"--lang", 0, " TAG", "the language of the book's text for --html, as a tag such as\nen, de or pt-BR (default: en)",
     OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error {
       if (!IsLanguageTag(v)) return "--lang takes a language tag such as en, de or pt-BR";
       return o.lang = v, std::nullopt;
     },
     "--html"},
    {"--dump",
     0,
     " FILE",
     "write an image or a bound executable back as source",
     OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error { return o.dump = v, std::nullopt; },
     {},
     true},
    {"--markdown", 0, "", "read SOURCE as Markdown (the default for a name that ends\nin .md or .markdown)",
     OptionSpec::kNone,
     [](Options& o, const std::string&) -> Error {
       if (o.markdown == false) return "--markdown and --plain exclude each other";
       return o.markdown = true, std::nullopt;
     }},
    {"--plain", 0, "", "read SOURCE as plain text in the source format, whatever\nits name", OptionSpec::kNone,
     [](Options& o, const std::string&) -> Error {
       if (o.markdown == true) return "--markdown and --plain exclude each other";
       return o.markdown = false, std::nullopt;
     }},
    {"--sections", 0, "=N",
     "Markdown: the headings that start sections, of level 1 (N=1)\nor of levels 1 and 2 (N=2); default: 2 when the "
     "document\nhas a single level-1 heading, else 1",
     OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error {
       if (Number(v, 1, 2, o.sections)) return "--sections takes 1 or 2";
       return std::nullopt;
     }},
    {"--width", 0, " N",
     "fill paragraphs to N columns, 20 to 255 (Markdown: default\n76 less the indent; plain text: as written "
     "without it)",
     OptionSpec::kRequired,
     [](Options& o, const std::string& v) -> Error {
       if (Number(v, 20, 255, o.width)) return "--width takes a number of columns from 20 to 255";
       return std::nullopt;
     }},
    {"--replace", 0, "[=C]", "write C (default ?) for characters that code page 437 lacks,\ninstead of reporting them",
     OptionSpec::kOptional,
     [](Options& o, const std::string& v) -> Error {
       std::string c = v == kNoValue ? "?" : v;
       std::size_t pos = 0;
       char32_t cp = 0;
       std::optional<std::uint8_t> code;
       if (DecodeUtf8(c, pos, cp) && pos == c.size() && cp >= 0x20 && cp != 0x7F) code = cp437::FromUnicode(cp);
       if (!code) return "--replace takes one character that code page 437 has";
       return o.replacement = code, std::nullopt;
     }},
    {"--strict", 0, "",
     "report typographic characters (dashes, curly quotes, special\nblanks) instead of writing their "
     "look-alikes",
     OptionSpec::kNone, [](Options& o, const std::string&) -> Error { return o.strict = true, std::nullopt; }},
    {"--from-code", 0, "=CHARSET",
     "convert the source from CHARSET (such as LATIN1 or\nUTF-16) instead of reading it as UTF-8",
     OptionSpec::kRequired, [](Options& o, const std::string& v) -> Error { return o.fromCode = v, std::nullopt; }},
    {"--stats", 0, "", "report the size of the bound manuscript", OptionSpec::kNone,
     [](Options& o, const std::string&) -> Error { return o.stats = true, std::nullopt; }},
    {"--help",
     'h',
     "",
     "show this help and exit",
     OptionSpec::kNone,
     [](Options& o, const std::string&) -> Error { return o.help = true, std::nullopt; },
     {},
     true},
    {"--version",
     0,
     "",
     "show the version and exit",
     OptionSpec::kNone,
     [](Options& o, const std::string&) -> Error { return o.version = true, std::nullopt; },
     {},
     true},
};

std::string Usage() {
  std::string out =
      "Usage: lectern-bind [OPTION]... SOURCE\n"
      "       lectern-bind --dump FILE [-o OUTPUT]\n"
      "Bind a UTF-8 source document (plain text or Markdown) into a Lectern manuscript\n"
      "image, and the image into a copy of the viewer that a reader can run on its own.\n"
      "\n";
  constexpr std::size_t kHelpColumn = 21;
  for (const OptionSpec& spec : kOptionSpecs) {
    std::string left = spec.shortName ? std::string("  -") + spec.shortName + ", " : std::string(6, ' ');
    left += std::string(spec.name) + std::string(spec.shown);
    left += left.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    std::string_view help = spec.help;
    while (true) {
      std::size_t end = help.find('\n');
      out += left + std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      left = std::string(kHelpColumn, ' ');
    }
  }
  return out +
         "\n"
         "SOURCE - reads standard input; FILE - writes standard output. SOURCE may also be\n"
         "a manuscript image or a bound viewer, whose manuscript is then used as it stands.\n"
         "Without -o, --exe and --html the source is only checked.\n"
         "Exit status: 0 done, 1 the source or a file failed, 2 a bad command line.\n"
         "See lectern-bind(1) for the source format.\n";
}

// A source whose name says it is Markdown.
bool MarkdownName(const std::string& path) {
  std::string lower;
  for (char c : path) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.ends_with(".md") || lower.ends_with(".markdown");
}

// The option that arg names; arg is cut to the option's name, and a value written in it
// ("--width=60", "-oFILE") goes to inlineValue. Null for none.
const OptionSpec* FindOption(std::string& arg, std::optional<std::string>& inlineValue) {
  const OptionSpec* spec = nullptr;
  if (arg.starts_with("--")) {
    std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    for (const OptionSpec& s : kOptionSpecs)
      if (s.name == arg) spec = &s;
    return spec;
  }
  for (const OptionSpec& s : kOptionSpecs) {
    if (s.shortName == 0 || arg[1] != s.shortName) continue;
    if (arg.size() > 2 && s.value == OptionSpec::kNone) continue;
    if (arg.size() > 2) inlineValue = arg.substr(2);
    arg = arg.substr(0, 2);
    spec = &s;
  }
  return spec;
}

// The rules of which options go together, and the SOURCE, for the options given; the
// result is a message for a usage error.
[[nodiscard]] Error CheckGiven(const std::vector<const OptionSpec*>& given, const std::vector<std::string>& positional,
                               Options& o) {
  auto isGiven = [&](std::string_view name) {
    return std::any_of(given.begin(), given.end(), [&](const OptionSpec* s) { return s->name == name; });
  };
  if (!o.dump.empty()) {
    if (!positional.empty()) return "--dump takes no SOURCE";
    if (std::any_of(given.begin(), given.end(), [](const OptionSpec* s) { return !s->withDump; })) {
      return "--dump goes only with -o";
    }
    return std::nullopt;
  }
  if (positional.empty()) return "no SOURCE given";
  if (positional.size() > 1) return "one SOURCE only, not " + std::to_string(positional.size());
  o.source = positional[0];
  for (const OptionSpec* s : given) {
    if (!s->onlyWith.empty() && !isGiven(s->onlyWith)) {
      return std::string(s->name) + " goes only with " + std::string(s->onlyWith);
    }
  }
  if (o.sections != 0 && !o.markdown.value_or(MarkdownName(o.source))) {
    return "--sections goes only with a Markdown source (--markdown, or a name that ends in .md)";
  }
  return std::nullopt;
}

// Reads the command line into o; the result is a message for a usage error. --help and
// --version are answered here and set answered.
[[nodiscard]] Error ParseArgs(const std::vector<std::string>& args, Options& o, std::ostream& out, bool& answered) {
  answered = false;
  bool positionalOnly = false;
  std::vector<std::string> positional;
  std::vector<const OptionSpec*> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (positionalOnly || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positionalOnly = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    const OptionSpec* spec = FindOption(arg, inlineValue);
    if (!spec) return "unknown option " + arg;
    std::string value;
    if (spec->value == OptionSpec::kNone && inlineValue) return "option " + arg + " takes no value";
    if (spec->value == OptionSpec::kRequired) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      if (value.empty()) return "option " + arg + " needs a value";
    } else if (spec->value == OptionSpec::kOptional) {
      value = inlineValue.value_or(std::string(kNoValue));
    }
    if (Error problem = spec->set(o, value)) return problem;
    given.push_back(spec);
    if (o.help) {
      out << Usage();
      answered = true;
      return std::nullopt;
    }
    if (o.version) {
      out << kName << ' ' << LECTERN_VERSION << '\n';
      answered = true;
      return std::nullopt;
    }
  }
  return CheckGiven(given, positional, o);
}

// The file name without directory and extension, as a default short title (UTF-8, as
// the source's own @@title; the parser converts it by the same rules).
std::string DefaultTitle(const std::string& path) {
  if (path == "-") return "";
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

void Report(std::ostream& err, const std::string& file, const std::vector<Diagnostic>& errors) {
  std::size_t shown = 0;
  for (const Diagnostic& d : errors) {
    if (shown++ == kMostDiagnostics) {
      err << kName << ": " << errors.size() - kMostDiagnostics << " more errors\n";
      break;
    }
    err << file;
    if (d.line > 0) err << ':' << d.line;
    if (d.line > 0 && d.column > 0) err << ':' << d.column;
    err << ": " << d.message << '\n';
  }
}

std::string MiB(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string NotAnImage(const std::string& fault) { return "not a manuscript image (" + fault + ")"; }

int Dump(const Options& o, std::ostream& out, std::ostream& err, const std::function<bool()>& readerGone) {
  // Only the end of the file matters: the image and its trailer, or a bare image. Reading
  // keeps no more, and stops at a size no reader comes near.
  std::vector<std::uint8_t> file;
  std::uint64_t total = 0;
  ReadLimits limits;
  limits.mostBytes = kMostProgramBytes;
  limits.keepTail = image::kImageSize + image::kTrailerSize;
  if (std::optional<ReadFailure> e = ReadFile(o.dump, limits, file, &total)) {
    if (e->tooLarge) {
      err << kName << ": " << o.dump << ": the file is too large: more than " << MiB(kMostProgramBytes)
          << ", and no reader or image comes near that\n";
    } else {
      err << kName << ": " << e->message << '\n';
    }
    return kExitFailure;
  }
  image::Extracted found = image::ExtractImage(file);
  std::span<const std::uint8_t> bytes = found.image;
  Error fault = found.fault.empty() ? std::nullopt : Error(found.fault);
  if (found.error == image::ExtractError::kMissing && total == image::kImageSize) {
    bytes = file;  // a bare image, as -o writes it
    fault = ImageFault(bytes);
  } else if (found.error != image::ExtractError::kNone && !fault) {
    err << kName << ": " << o.dump << ": " << image::ExtractErrorMessage(found.error) << '\n';
    return kExitFailure;
  }
  if (fault) {
    err << kName << ": " << o.dump << ": " << NotAnImage(*fault) << '\n';
    return kExitFailure;
  }
  std::string source = DumpSource(bytes);
  if (o.output.empty()) {
    out << source;  // RunCli reports a failed write
    return kExitOk;
  }
  if (SameFile(o.output, o.dump)) {
    err << kName << ": " << o.output << " is the file being dumped\n";
    return kExitFailure;
  }
  std::vector<PendingOutput> outputs;
  outputs.emplace_back(o.output, std::vector<std::uint8_t>(source.begin(), source.end()), 0666, &out);
  return WriteOutputs(outputs, err, readerGone) ? kExitOk : kExitFailure;
}

// Stops the read of a UTF-8 source once it has more lines than a manuscript holds.
// Directive lines do not count: they make no manuscript line.
class LineCounter {
 public:
  [[nodiscard]] Error operator()(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A line is counted when its end arrives, so that its start is all there.
    for (std::size_t end = all.find('\n', from); end != std::string_view::npos; end = all.find('\n', end + 1)) {
      if (!IsDirectiveLine(all.substr(lineStart_, end - lineStart_))) ++lines_;
      lineStart_ = end + 1;
    }
    if (lines_ > kMostSourceLines) {
      return "more than " + std::to_string(kMostSourceLines) + " text lines, and a manuscript holds " +
             std::to_string(image::kMaxLines) + " and " + std::to_string(image::kMaxBackdropLines) + " backdrop lines";
    }
    return std::nullopt;
  }

 private:
  std::size_t lineStart_ = 0;
  std::size_t lines_ = 0;
};

// The source, as UTF-8; false after a message.
bool ReadSource(const Options& o, const std::string& name, std::vector<std::uint8_t>& bytes, std::ostream& err) {
  ReadLimits limits;
  // Another encoding can take up to four bytes where UTF-8 takes one.
  limits.mostBytes = o.fromCode.empty() ? kMostSourceBytes : 4 * kMostSourceBytes;
  if (o.fromCode.empty()) {
    limits.check = LineCounter();
  }
  const std::string tooLarge = kName + std::string(": ") + name + ": the source is too large: ";
  const std::string bytesLimit = "more than " + MiB(kMostSourceBytes) + ", far more than a manuscript image holds";
  if (std::optional<ReadFailure> e = ReadFile(o.source, limits, bytes)) {
    if (!e->tooLarge) {
      err << kName << ": " << e->message << '\n';
    } else if (!e->message.empty()) {
      err << tooLarge << e->message << '\n';
    } else if (o.fromCode.empty()) {
      err << tooLarge << bytesLimit << '\n';
    } else {
      err << tooLarge << "more than " << MiB(limits.mostBytes) << " in " << o.fromCode << '\n';
    }
    return false;
  }
  if (o.fromCode.empty()) return true;
  if (std::optional<ConvertFailure> f = ConvertToUtf8(o.fromCode, bytes, kMostSourceBytes)) {
    if (f->unknownCharset) {
      err << kName << ": cannot convert from " << o.fromCode
          << ": iconv knows no such character set (iconv -l lists them)\n";
    } else if (f->reason == "too large") {
      err << tooLarge << bytesLimit << '\n';
    } else {
      auto begin = bytes.begin();
      auto at = begin + static_cast<std::ptrdiff_t>(std::min(f->offset, bytes.size()));
      long line = 1 + std::count(begin, at, '\n');
      err << name << ':' << line << ": cannot convert from " << o.fromCode << " (byte " << f->offset + 1
          << "): " << f->reason << '\n';
    }
    return false;
  }
  if (Error tooMany = LineCounter()(bytes, 0)) {
    err << tooLarge << *tooMany << '\n';
    return false;
  }
  return true;
}

// The image a SOURCE already carries: a bound viewer's, or a bare image as -o writes it.
// nullopt for a file that is neither (a source text, to be read as one) and for standard
// input, which is read once, as text; error set for a damaged image. Both kinds are held
// to the same header check as the viewers hold them (ImageFault), so that no image that
// a viewer refuses goes into a reader or a page.
std::optional<std::vector<std::uint8_t>> CarriedImage(const Options& o, std::string& error) {
  const std::string& path = o.source;
  if (path == "-") return std::nullopt;
  // As for --dump, only the end of the file matters.
  std::vector<std::uint8_t> tail;
  std::uint64_t total = 0;
  ReadLimits limits;
  limits.mostBytes = kMostProgramBytes;
  limits.keepTail = image::kImageSize + image::kTrailerSize;
  // A file that cannot be read, or is too large for any image, is left to the source's read.
  if (ReadFile(path, limits, tail, &total)) return std::nullopt;
  image::Extracted found = image::ExtractImage(tail);
  if (found.error == image::ExtractError::kNone)
    return std::vector<std::uint8_t>(found.image.begin(), found.image.end());
  if (found.error == image::ExtractError::kDamaged) {
    error = found.fault.empty() ? image::ExtractErrorMessage(found.error) : NotAnImage(found.fault);
    return std::nullopt;
  }
  if (total != image::kImageSize) return std::nullopt;
  // A source text of exactly an image's size would have to pass every check of a real
  // image's layout to be taken for one.
  const Error fault = ImageFault(tail);
  if (!fault) return tail;
  // An image's header is padded with NUL bytes, which no UTF-8 source holds: such a file
  // is a damaged image, and its fault says more than a page of errors about its bytes
  // read as text would. (A source in UTF-16, or named as another encoding, is text.)
  const std::string_view bytes(reinterpret_cast<const char*>(tail.data()), tail.size());
  if (o.fromCode.empty() && bytes.find('\0') != std::string_view::npos && !Utf16Encoding(bytes))
    error = NotAnImage(*fault);
  return std::nullopt;
}

// Faults of the outputs that show before anything is read: binary bytes for a terminal,
// an output that is the source or another output, a page made read-only. False after a
// message.
bool TargetsOk(const Options& o, bool outIsTerminal, std::ostream& err) {
  // Binary bytes on a terminal are not a reader's copy, and their stray control codes can
  // leave the terminal in another character set or mode. (A web page is text.)
  if (outIsTerminal && (o.output == "-" || o.exe == "-")) {
    err << kName << ": standard output is a terminal; the " << (o.output == "-" ? "image" : "reader")
        << " is not written there: redirect it to a file or a program\n";
    return false;
  }
  const std::string* targets[] = {&o.output, &o.exe, &o.html};
  const char* targetNames[] = {"-o", "--exe", "--html"};
  for (const std::string* target : targets) {
    if (!target->empty() && o.source != "-" && SameFile(*target, o.source)) {
      err << kName << ": " << *target << " is the source file\n";
      return false;
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      if (!targets[i]->empty() && !targets[j]->empty() && *targets[i] != "-" &&
          (*targets[i] == *targets[j] || SameFile(*targets[i], *targets[j]))) {
        err << kName << ": " << targetNames[i] << " and " << targetNames[j] << " name the same file\n";
        return false;
      }
    }
  }
  // A page made read-only is one its owner means to keep: it is refused, whoever runs
  // the binder (root could replace it), as the viewer refuses a read-only text file.
  if (struct stat st{};
      !o.html.empty() && ::stat(o.html.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    err << kName << ": cannot write " << o.html << ": it is read-only\n";
    return false;
  }
  return true;
}

// What the outputs are made of besides the manuscript: the files --exe and --html take.
struct OutputInputs {
  std::vector<std::uint8_t> viewer;   // --exe
  std::string webViewerPath;          // --html
  std::vector<std::uint8_t> webPage;  // --html
  std::vector<std::uint8_t> help;     // --html; empty for a page without help
};

// The viewer that --exe copies; false after a message.
bool ReadViewer(const Options& o, const std::string& selfDirectory, std::vector<std::uint8_t>& viewer,
                std::ostream& err) {
  std::string viewerPath = o.viewer.empty() ? selfDirectory + "/lectern" : o.viewer;
  ReadLimits limits;
  limits.mostBytes = kMostProgramBytes;
  std::optional<ReadFailure> e = ReadFile(viewerPath, limits, viewer);
  if (e && !e->tooLarge) {
    err << kName << ": " << e->message << (o.viewer.empty() ? " (name the viewer with --viewer)" : "") << '\n';
    return false;
  }
  Error fault =
      e ? "it is larger than " + MiB(kMostProgramBytes) + ", and no viewer comes near that" : ViewerFault(viewer);
  if (fault) {
    err << kName << ": " << viewerPath << " cannot be the viewer: " << *fault << '\n';
    return false;
  }
  return true;
}

// The web viewer's page and the help that --html puts into it; false after a message.
bool ReadWebViewer(const Options& o, const std::string& selfDirectory, OutputInputs& in, std::ostream& err) {
  ReadLimits limits;
  limits.mostBytes = kMostProgramBytes;
  if (std::optional<ReadFailure> e = ReadFile(in.webViewerPath, limits, in.webPage)) {
    err << kName << ": "
        << (e->tooLarge ? in.webViewerPath + " is not the web viewer's page: it is too large" : e->message)
        << (o.webViewer.empty() && !e->tooLarge ? " (name the web viewer with --web-viewer)" : "") << '\n';
    return false;
  }
  // The help beside lectern-bind is optional: without one, the page has no help.
  const std::string helpPath = o.helpFile.empty() ? selfDirectory + "/HELP.DOC" : o.helpFile;
  limits.mostBytes = kMostHelpBytes;
  if (std::optional<ReadFailure> e = ReadFile(helpPath, limits, in.help); e && !o.helpFile.empty()) {
    err << kName << ": "
        << (e->tooLarge ? helpPath + ": the help file is larger than " + MiB(kMostHelpBytes) : e->message) << '\n';
    return false;
  } else if (e) {
    in.help.clear();
  }
  return true;
}

ParseOptions ParseOptionsFor(const Options& o) {
  ParseOptions parse;
  parse.replacement = o.replacement;
  parse.strict = o.strict;
  parse.defaultTitle = DefaultTitle(o.source);
  parse.format =
      o.markdown.value_or(MarkdownName(o.source)) ? ParseOptions::Format::kMarkdown : ParseOptions::Format::kPlain;
  parse.width = o.width;
  parse.sections = o.sections;
  return parse;
}

// The image, the reader and the page that the options ask for; false after a message.
bool MakeOutputs(const Options& o, const std::vector<std::uint8_t>& manuscript, const OutputInputs& in,
                 std::ostream& out, std::ostream& err, std::vector<PendingOutput>& outputs) {
  if (!o.output.empty()) outputs.emplace_back(o.output, manuscript, 0666, &out);
  if (!o.exe.empty()) outputs.emplace_back(o.exe, image::AttachImage(in.viewer, manuscript), 0777, &out);
  if (!o.html.empty()) {
    const std::string_view page(reinterpret_cast<const char*>(in.webPage.data()), in.webPage.size());
    const std::optional<std::string> filled = FillWebPage(page, image::AttachImage({}, manuscript), in.help,
                                                          o.lang.empty() ? kDefaultLang : std::string_view(o.lang));
    if (!filled) {
      err << kName << ": " << in.webViewerPath << " is not the web viewer's page\n";
      return false;
    }
    outputs.emplace_back(o.html, std::vector<std::uint8_t>(filled->begin(), filled->end()), 0666, &out);
  }
  return true;
}

void ReportStats(const std::string& name, const BindOutput& bound, std::ostream& report) {
  const image::ImageSpec& s = bound.spec;
  std::size_t capacity = 2 * image::kBlockSize;
  report << name << ": " << s.lines.size() << " lines, " << s.sectionStarts.size() << " sections ("
         << s.sectionTitles.size() << " titled), " << s.backdropLines.size() << " backdrop lines; " << bound.storedBytes
         << " of " << capacity << " text bytes used, " << capacity - bound.storedBytes << " free";
  if (bound.mappedCharacters > 0) {
    report << "; " << bound.mappedCharacters << " typographic characters written as look-alikes";
  }
  report << '\n';
}

int Bind(const Options& o, const std::string& selfDirectory, std::ostream& out, std::ostream& err, bool outIsTerminal,
         const std::function<bool()>& readerGone) {
  if (!TargetsOk(o, outIsTerminal, err)) return kExitFailure;
  std::string name = o.source == "-" ? "(standard input)" : o.source;
  std::string damage;
  std::optional<std::vector<std::uint8_t>> carried = CarriedImage(o, damage);
  if (!damage.empty()) {
    err << kName << ": " << name << ": " << damage << '\n';
    return kExitFailure;
  }
  std::vector<std::uint8_t> sourceBytes;
  if (!carried && !ReadSource(o, name, sourceBytes, err)) return kExitFailure;
  OutputInputs in;
  in.webViewerPath = o.webViewer.empty() ? selfDirectory + "/lectern-web.html" : o.webViewer;
  if (!o.exe.empty() && !ReadViewer(o, selfDirectory, in.viewer, err)) return kExitFailure;
  if (!o.html.empty() && !ReadWebViewer(o, selfDirectory, in, err)) return kExitFailure;

  BindOutput bound;
  if (carried) {
    bound.image = std::move(*carried);
  } else {
    std::string_view text(reinterpret_cast<const char*>(sourceBytes.data()), sourceBytes.size());
    bound = BindSource(text, ParseOptionsFor(o));
    if (!bound.errors.empty()) {
      Report(err, name, bound.errors);
      return kExitFailure;
    }
  }

  std::vector<PendingOutput> outputs;
  if (!MakeOutputs(o, bound.image, in, out, err, outputs)) return kExitFailure;
  if (!WriteOutputs(outputs, err, readerGone)) return kExitFailure;
  if (!carried && (o.stats || outputs.empty())) {
    // With an output on standard output, the figures go with the messages.
    bool piped =
        std::any_of(outputs.begin(), outputs.end(), [](const PendingOutput& p) { return p.ToStandardOutput(); });
    ReportStats(name, bound, piped ? err : out);
  }
  return kExitOk;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const std::string& selfDirectory, std::ostream& out, std::ostream& err,
           bool outIsTerminal, const std::function<bool()>& readerGone) {
  Options options;
  bool answered = false;
  if (Error problem = ParseArgs(args, options, out, answered)) {
    err << kName << ": " << *problem << "\nTry 'lectern-bind --help' for more information.\n";
    return kExitUsage;
  }
  int code = kExitOk;
  if (!answered) {
    code = options.dump.empty() ? Bind(options, selfDirectory, out, err, outIsTerminal, readerGone)
                                : Dump(options, out, err, readerGone);
  }
  // A dump, the help or the statistics that did not reach standard output is a failure,
  // unless nobody reads it any more (lectern-bind --dump book | head).
  out.flush();
  if (!out && readerGone && readerGone()) return kExitReaderGone;
  if (!out) {
    // An output of "-" that failed has said so already.
    if (code == kExitOk) err << kName << ": cannot write standard output\n";
    return kExitFailure;
  }
  return code;
}

}  // namespace lectern::bind
