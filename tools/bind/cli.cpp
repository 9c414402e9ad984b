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
#include "text/utf8.h"
#include "text/cp437.h"
#include "store/image.h"
#include "store/image_file.h"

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

constexpr const char* kUsage =
    "Usage: lectern-bind [OPTION]... SOURCE\n"
    "       lectern-bind --dump FILE [-o OUTPUT]\n"
    "Bind a UTF-8 source document into a Lectern manuscript image, and the image into a\n"
    "copy of the viewer that a reader can run on its own.\n"
    "\n"
    "  -o, --output FILE  write the manuscript image to FILE (with --dump: the source)\n"
    "      --exe FILE     write a copy of the viewer with the manuscript attached\n"
    "      --viewer PATH  the viewer to copy for --exe (default: the lectern beside\n"
    "                     lectern-bind)\n"
    "      --html FILE    write one web page that shows the manuscript in a browser\n"
    "      --web-viewer PATH  the web viewer page for --html (default: the\n"
    "                     lectern-web.html beside lectern-bind)\n"
    "      --help-file PATH  the help text for --html (default: the HELP.DOC beside\n"
    "                     lectern-bind, when there is one)\n"
    "      --lang TAG     the language of the book's text for --html, as a tag such as\n"
    "                     en, de or pt-BR (default: en)\n"
    "      --dump FILE    write an image or a bound executable back as source\n"
    "      --replace[=C]  write C (default ?) for characters that code page 437 lacks,\n"
    "                     instead of reporting them\n"
    "      --strict       report typographic characters (dashes, curly quotes, special\n"
    "                     blanks) instead of writing their look-alikes\n"
    "      --from-code=CHARSET  convert the source from CHARSET (such as LATIN1 or\n"
    "                     UTF-16) instead of reading it as UTF-8\n"
    "      --stats        report the size of the bound manuscript\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "SOURCE - reads standard input; FILE - writes standard output. SOURCE may also be\n"
    "a manuscript image or a bound viewer, whose manuscript is then used as it stands.\n"
    "Without -o, --exe and --html the source is only checked.\n"
    "Exit status: 0 done, 1 the source or a file failed, 2 a bad command line.\n"
    "See lectern-bind(1) for the source format.\n";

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
};

// Reads the command line into o; the result is a message for a usage error. --help and
// --version are answered here and set answered.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, Options& o, std::ostream& out,
                                     bool& answered) {
  answered = false;
  bool positionalOnly = false;
  std::vector<std::string> positional;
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
    if (arg.starts_with("--")) {
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    } else if (arg.size() > 2 && arg[1] == 'o') {
      inlineValue = arg.substr(2);
      arg = "-o";
    }
    auto value = [&](std::string& field) -> std::optional<std::string> {
      if (inlineValue) {
        field = *inlineValue;
      } else if (i + 1 < args.size()) {
        field = args[++i];
      } else {
        return "option " + arg + " needs a value";
      }
      if (field.empty()) return "option " + arg + " needs a value";
      return std::nullopt;
    };
    std::optional<std::string> problem;
    if (arg == "-h" || arg == "--help") {
      out << kUsage;
      answered = true;
      return std::nullopt;
    } else if (arg == "--version") {
      out << kName << ' ' << LECTERN_VERSION << '\n';
      answered = true;
      return std::nullopt;
    } else if (arg == "-o" || arg == "--output") {
      problem = value(o.output);
    } else if (arg == "--exe") {
      problem = value(o.exe);
    } else if (arg == "--viewer") {
      problem = value(o.viewer);
    } else if (arg == "--html") {
      problem = value(o.html);
    } else if (arg == "--web-viewer") {
      problem = value(o.webViewer);
    } else if (arg == "--help-file") {
      problem = value(o.helpFile);
    } else if (arg == "--lang") {
      problem = value(o.lang);
      if (!problem && !IsLanguageTag(o.lang)) problem = "--lang takes a language tag such as en, de or pt-BR";
    } else if (arg == "--dump") {
      problem = value(o.dump);
    } else if (arg == "--from-code") {
      problem = value(o.fromCode);
    } else if (arg == "--strict") {
      if (inlineValue) return "option --strict takes no value";
      o.strict = true;
    } else if (arg == "--stats") {
      if (inlineValue) return "option --stats takes no value";
      o.stats = true;
    } else if (arg == "--replace") {
      std::string c = inlineValue.value_or("?");
      std::size_t pos = 0;
      char32_t cp = 0;
      std::optional<std::uint8_t> code;
      if (!c.empty() && DecodeUtf8(c, pos, cp) && pos == c.size() && cp >= 0x20 && cp != 0x7F) code = cp437::FromUnicode(cp);
      if (!code) return "--replace takes one character that code page 437 has";
      o.replacement = code;
    } else {
      return "unknown option " + arg;
    }
    if (problem) return problem;
  }
  if (!o.dump.empty()) {
    if (!positional.empty()) return "--dump takes no SOURCE";
    if (!o.exe.empty() || !o.viewer.empty() || !o.html.empty() || !o.webViewer.empty() || !o.helpFile.empty() ||
        !o.lang.empty() ||
        o.replacement || o.stats || o.strict || !o.fromCode.empty()) {
      return "--dump goes only with -o";
    }
    return std::nullopt;
  }
  if (positional.empty()) return "no SOURCE given";
  if (positional.size() > 1) return "one SOURCE only, not " + std::to_string(positional.size());
  o.source = positional[0];
  if (!o.viewer.empty() && o.exe.empty()) return "--viewer goes only with --exe";
  if (!o.webViewer.empty() && o.html.empty()) return "--web-viewer goes only with --html";
  if (!o.helpFile.empty() && o.html.empty()) return "--help-file goes only with --html";
  if (!o.lang.empty() && o.html.empty()) return "--lang goes only with --html";
  return std::nullopt;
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
  std::optional<std::string> fault = found.fault.empty() ? std::nullopt : std::optional(found.fault);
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
  std::optional<std::string> operator()(const std::vector<std::uint8_t>& bytes, std::size_t from) {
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
      err << kName << ": cannot convert from " << o.fromCode << ": iconv knows no such character set (iconv -l lists them)\n";
    } else if (f->reason == "too large") {
      err << tooLarge << bytesLimit << '\n';
    } else {
      auto begin = bytes.begin();
      auto at = begin + static_cast<std::ptrdiff_t>(std::min(f->offset, bytes.size()));
      long line = 1 + std::count(begin, at, '\n');
      err << name << ':' << line << ": cannot convert from " << o.fromCode << " (byte " << f->offset + 1 << "): " << f->reason << '\n';
    }
    return false;
  }
  if (std::optional<std::string> tooMany = LineCounter()(bytes, 0)) {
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
  if (found.error == image::ExtractError::kNone) return std::vector<std::uint8_t>(found.image.begin(), found.image.end());
  if (found.error == image::ExtractError::kDamaged) {
    error = found.fault.empty() ? image::ExtractErrorMessage(found.error) : NotAnImage(found.fault);
    return std::nullopt;
  }
  if (total != image::kImageSize) return std::nullopt;
  // A source text of exactly an image's size would have to pass every check of a real
  // image's layout to be taken for one.
  const std::optional<std::string> fault = ImageFault(tail);
  if (!fault) return tail;
  // An image's header is padded with NUL bytes, which no UTF-8 source holds: such a file
  // is a damaged image, and its fault says more than a page of errors about its bytes
  // read as text would. (A source in UTF-16, or named as another encoding, is text.)
  const std::string_view bytes(reinterpret_cast<const char*>(tail.data()), tail.size());
  if (o.fromCode.empty() && bytes.find('\0') != std::string_view::npos && !Utf16Encoding(bytes)) error = NotAnImage(*fault);
  return std::nullopt;
}

int Bind(const Options& o, const std::string& selfDirectory, std::ostream& out, std::ostream& err,
         bool outIsTerminal, const std::function<bool()>& readerGone) {
  // Binary bytes on a terminal are not a reader's copy, and their stray control codes can
  // leave the terminal in another character set or mode. (A web page is text.)
  if (outIsTerminal && (o.output == "-" || o.exe == "-")) {
    err << kName << ": standard output is a terminal; the " << (o.output == "-" ? "image" : "reader")
        << " is not written there: redirect it to a file or a program\n";
    return kExitFailure;
  }
  const std::string* targets[] = {&o.output, &o.exe, &o.html};
  const char* targetNames[] = {"-o", "--exe", "--html"};
  for (const std::string* target : targets) {
    if (!target->empty() && o.source != "-" && SameFile(*target, o.source)) {
      err << kName << ": " << *target << " is the source file\n";
      return kExitFailure;
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = i + 1; j < 3; ++j) {
      if (!targets[i]->empty() && !targets[j]->empty() && *targets[i] != "-" &&
          (*targets[i] == *targets[j] || SameFile(*targets[i], *targets[j]))) {
        err << kName << ": " << targetNames[i] << " and " << targetNames[j] << " name the same file\n";
        return kExitFailure;
      }
    }
  }
  // A page made read-only is one its owner means to keep: it is refused, whoever runs
  // the binder (root could replace it), as the viewer refuses a read-only text file.
  if (struct stat st{}; !o.html.empty() && ::stat(o.html.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                        (st.st_mode & 0222) == 0) {
    err << kName << ": cannot write " << o.html << ": it is read-only\n";
    return kExitFailure;
  }
  std::string name = o.source == "-" ? "(standard input)" : o.source;
  std::string damage;
  std::optional<std::vector<std::uint8_t>> carried = CarriedImage(o, damage);
  if (!damage.empty()) {
    err << kName << ": " << name << ": " << damage << '\n';
    return kExitFailure;
  }
  std::vector<std::uint8_t> sourceBytes;
  if (!carried && !ReadSource(o, name, sourceBytes, err)) return kExitFailure;
  std::vector<std::uint8_t> viewer;
  std::string viewerPath = o.viewer.empty() ? selfDirectory + "/lectern" : o.viewer;
  if (!o.exe.empty()) {
    ReadLimits limits;
    limits.mostBytes = kMostProgramBytes;
    std::optional<ReadFailure> e = ReadFile(viewerPath, limits, viewer);
    if (e && !e->tooLarge) {
      err << kName << ": " << e->message << (o.viewer.empty() ? " (name the viewer with --viewer)" : "") << '\n';
      return kExitFailure;
    }
    std::optional<std::string> fault = e ? "it is larger than " + MiB(kMostProgramBytes) + ", and no viewer comes near that"
                                         : ViewerFault(viewer);
    if (fault) {
      err << kName << ": " << viewerPath << " cannot be the viewer: " << *fault << '\n';
      return kExitFailure;
    }
  }

  std::vector<std::uint8_t> webPage;
  std::vector<std::uint8_t> help;
  const std::string webViewerPath = o.webViewer.empty() ? selfDirectory + "/lectern-web.html" : o.webViewer;
  if (!o.html.empty()) {
    ReadLimits limits;
    limits.mostBytes = kMostProgramBytes;
    if (std::optional<ReadFailure> e = ReadFile(webViewerPath, limits, webPage)) {
      err << kName << ": " << (e->tooLarge ? webViewerPath + " is not the web viewer's page: it is too large" : e->message)
          << (o.webViewer.empty() && !e->tooLarge ? " (name the web viewer with --web-viewer)" : "") << '\n';
      return kExitFailure;
    }
    // The help beside lectern-bind is optional: without one, the page has no help.
    const std::string helpPath = o.helpFile.empty() ? selfDirectory + "/HELP.DOC" : o.helpFile;
    limits.mostBytes = kMostHelpBytes;
    if (std::optional<ReadFailure> e = ReadFile(helpPath, limits, help); e && !o.helpFile.empty()) {
      err << kName << ": " << (e->tooLarge ? helpPath + ": the help file is larger than " + MiB(kMostHelpBytes) : e->message)
          << '\n';
      return kExitFailure;
    } else if (e) {
      help.clear();
    }
  }

  BindOutput bound;
  if (carried) {
    bound.image = std::move(*carried);
  } else {
    ParseOptions parse;
    parse.replacement = o.replacement;
    parse.strict = o.strict;
    parse.defaultTitle = DefaultTitle(o.source);
    std::string_view text(reinterpret_cast<const char*>(sourceBytes.data()), sourceBytes.size());
    bound = BindSource(text, parse);
    if (!bound.errors.empty()) {
      Report(err, name, bound.errors);
      return kExitFailure;
    }
  }

  std::vector<PendingOutput> outputs;
  if (!o.output.empty()) outputs.emplace_back(o.output, bound.image, 0666, &out);
  if (!o.exe.empty()) outputs.emplace_back(o.exe, image::AttachImage(viewer, bound.image), 0777, &out);
  if (!o.html.empty()) {
    const std::string_view page(reinterpret_cast<const char*>(webPage.data()), webPage.size());
    const std::optional<std::string> filled = FillWebPage(page, image::AttachImage({}, bound.image), help,
                                                           o.lang.empty() ? kDefaultLang : std::string_view(o.lang));
    if (!filled) {
      err << kName << ": " << webViewerPath << " is not the web viewer's page\n";
      return kExitFailure;
    }
    outputs.emplace_back(o.html, std::vector<std::uint8_t>(filled->begin(), filled->end()), 0666, &out);
  }
  if (!WriteOutputs(outputs, err, readerGone)) return kExitFailure;

  if (!carried && (o.stats || outputs.empty())) {
    // With an output on standard output, the figures go with the messages.
    bool piped = std::any_of(outputs.begin(), outputs.end(), [](const PendingOutput& p) { return p.ToStandardOutput(); });
    std::ostream& report = piped ? err : out;
    const image::ImageSpec& s = bound.spec;
    std::size_t capacity = 2 * image::kBlockSize;
    report << name << ": " << s.lines.size() << " lines, " << s.sectionStarts.size() << " sections ("
           << s.sectionTitles.size() << " titled), " << s.backdropLines.size() << " backdrop lines; "
           << bound.storedBytes << " of " << capacity << " text bytes used, " << capacity - bound.storedBytes
           << " free";
    if (bound.mappedCharacters > 0) {
      report << "; " << bound.mappedCharacters << " typographic characters written as look-alikes";
    }
    report << '\n';
  }
  return kExitOk;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const std::string& selfDirectory, std::ostream& out,
           std::ostream& err, bool outIsTerminal, const std::function<bool()>& readerGone) {
  Options options;
  bool answered = false;
  if (std::optional<std::string> problem = ParseArgs(args, options, out, answered)) {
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
