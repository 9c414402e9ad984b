// DOS file names over a case-sensitive file system. A name from the manuscript or a
// launch line ("HELP.DOC", "EDIT") is matched exactly first, then without regard to
// case, one path component at a time.
#include "pc/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace lectern {

namespace {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A plain file that this process may open for reading now. Opened without blocking, so
// that a FIFO by the name cannot hold the caller up; a FIFO or a device is no text file.
bool IsReadableFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return plain;
}

std::optional<std::string> RealPath(const std::string& path) {
  char* real = realpath(path.empty() ? "/" : path.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// What trying every spelling of a name found: the one entry, none, or more than one.
enum class Spellings : std::uint8_t { kOne, kNone, kAmbiguous, kUndecided };

// A name of more letters than this has too many spellings to try each.
constexpr std::size_t kMostLettersToSpell = 10;

std::size_t LetterCount(std::string_view name) {
  std::size_t letters = 0;
  for (const char c : name) letters += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letters;
}

// Looks up, in the open directory dirFd, each way of writing name's ASCII letters in
// either case: the names SameIgnoringCase matches, so the same answer as reading the
// directory. kUndecided when there are too many spellings or a look-up fails for any
// reason but a missing name: the directory is read then.
Spellings TrySpellings(int dirFd, const std::string& name, std::string& found) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z')) letters.push_back(i);
  // A NUL would end the name looked up early; no entry's name holds one.
  if (letters.size() > kMostLettersToSpell || name.find('\0') != std::string::npos) return Spellings::kUndecided;
  std::string spelling = name;
  bool one = false;
  for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = name[letters[k]];
      const char upper = c >= 'a' ? static_cast<char>(c - 32) : c, lower = c >= 'a' ? c : static_cast<char>(c + 32);
      spelling[letters[k]] = (mask >> k) & 1 ? upper : lower;
    }
    struct stat st;
    if (fstatat(dirFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return Spellings::kUndecided;
    }
    if (one) return Spellings::kAmbiguous;
    one = true;
    found = spelling;
  }
  return one ? Spellings::kOne : Spellings::kNone;
}

// Whether looking up every spelling of name costs less than reading the directory: a
// look-up costs about as much as reading two entries, and a directory's size (its
// entries' bytes or its blocks', by file system) comes to some 32 bytes an entry.
// /usr/bin, with its thousands of programs, is no longer read for HELP.DOC's 128
// spellings.
bool SpellingsCostLess(std::string_view name, off_t directorySize) {
  const std::size_t letters = LetterCount(name);
  return letters <= kMostLettersToSpell && (off_t{2} << letters) * 32 < directorySize;
}

// The one entry of the directory open as fd (directory its status) whose name equals
// name apart from case; nullopt when there is none or more than one (two files
// differing only in case cannot be told apart). Closes fd.
std::optional<std::string> CaseInsensitiveEntryIn(int fd, const struct stat& directory, const std::string& name) {
  if (SpellingsCostLess(name, directory.st_size)) {
    std::string spelling;
    switch (TrySpellings(fd, name, spelling)) {
      case Spellings::kOne: close(fd); return spelling;
      case Spellings::kNone:
      case Spellings::kAmbiguous: close(fd); return std::nullopt;
      case Spellings::kUndecided: break;
    }
  }
  std::optional<std::string> found;
  bool ambiguous = false;
  auto take = [&](const char* entry) {
    if (!SameIgnoringCase(entry, name)) return;
    if (found) ambiguous = true;
    found = entry;
  };
#ifdef __GLIBC__
  // Read here, a page at a time: fdopendir would ask after the descriptor twice and take
  // 32 KB of the heap, for each directory of the search list. (A larger buffer would
  // deepen the stack that stays resident by as much.)
  alignas(8) char buffer[4096];
  ssize_t got;
  while (!ambiguous && (got = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got && !ambiguous;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      take(entry->d_name);
    }
  }
  close(fd);
#else
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return std::nullopt;
  }
  for (const dirent* entry; !ambiguous && (entry = readdir(d)) != nullptr;) take(entry->d_name);
  closedir(d);
#endif
  if (ambiguous) return std::nullopt;
  return found;
}

// The directory dir (the current one when empty) opened for reading, or -1.
int OpenDirectory(const std::string& dir) {
  return open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// The one entry of dir whose name equals name apart from case, as CaseInsensitiveEntryIn.
std::optional<std::string> CaseInsensitiveEntry(const std::string& dir, const std::string& name) {
  const int fd = OpenDirectory(dir);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0) st.st_size = 0;  // read, then
  return CaseInsensitiveEntryIn(fd, st, name);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::optional<std::string> ResolveDosPath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string resolved = path.front() == '/' ? "/" : "";
  for (const std::string& part : SplitPath(path)) {
    if (part == "." || part == "..") {
      resolved = Join(resolved, part);
      continue;
    }
    const std::string exact = Join(resolved, part);
    if (Exists(exact)) {
      resolved = exact;
      continue;
    }
    auto match = CaseInsensitiveEntry(resolved, part);
    if (!match) return std::nullopt;
    resolved = Join(resolved, *match);
  }
  if (resolved.empty()) resolved = ".";
  if (!Exists(resolved)) return std::nullopt;
  return resolved;
}

namespace {

// Whether ResolveDosPath can be spared for name in a directory that opens: one component,
// looked for in the directory itself.
bool OneComponent(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// ResolveDosPath(Join(dir, name)) for a name of one component in the directory dir,
// open as fd (directory its status): the directory opened by its name as written, each
// of its own components is there as written, and only name need be looked for, in the
// open directory, without a path. Closes fd.
std::optional<std::string> ResolveInOpenDirectory(int fd, const struct stat& directory, const std::string& dir,
                                                  const std::string& name) {
  // The directory's part of the path as ResolveDosPath writes it.
  std::string resolved = !dir.empty() && dir.front() == '/' ? "/" : "";
  for (const std::string& part : SplitPath(dir)) resolved = Join(resolved, part);
  struct stat st;
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    close(fd);
    return Join(resolved, name);
  }
  const std::optional<std::string> match = CaseInsensitiveEntryIn(fd, directory, name);
  if (!match) return std::nullopt;
  // Listed is not yet there: an entry of a directory that may be read but not passed
  // through is no file to be had.
  resolved = Join(resolved, *match);
  if (!Exists(resolved)) return std::nullopt;
  return resolved;
}

// Whether found returns true for an entry of a ':'-separated list, asked of each in
// order (empty entries left out) until one does.
template <typename Found>
bool AnyEntry(std::string_view dirList, Found&& found) {
  std::size_t start = 0;
  while (start <= dirList.size()) {
    std::size_t end = dirList.find(':', start);
    if (end == std::string_view::npos) end = dirList.size();
    const std::string_view entry = dirList.substr(start, end - start);
    start = end + 1;
    if (!entry.empty() && found(entry)) return true;
  }
  return false;
}

// The search of FileSearch, taking the first name that resolves and that usable accepts.
std::string SearchList(std::string_view name, std::string_view dirList,
                       const std::function<bool(const std::string&)>& usable) {
  if (name.empty()) return {};
  auto tryPath = [&usable](std::string_view candidate) -> std::string {
    auto found = ResolveDosPath(candidate);
    if (!found || !usable(*found)) return {};
    return *found;
  };
  auto tryFound = [&usable](const std::optional<std::string>& found) -> std::string {
    if (!found || !usable(*found)) return {};
    return *found;
  };
  const std::string nameString(name);
  const bool oneComponent = OneComponent(name);
  if (oneComponent) {
    // The current directory: a name alone.
    if (const int fd = OpenDirectory(""); fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0) {
        if (std::string found = tryFound(ResolveInOpenDirectory(fd, st, "", nameString)); !found.empty()) return found;
      } else {
        close(fd);
        if (std::string found = tryPath(name); !found.empty()) return found;
      }
    } else if (std::string found = tryPath(name); !found.empty()) {
      return found;
    }
  } else if (std::string found = tryPath(name); !found.empty()) {
    return found;
  }
  // An absolute name is not looked for along the list.
  if (name.front() == '/') return {};
  // A directory that the list names twice (often /bin beside /usr/bin, one a link to the
  // other) gives the same answer twice: it is read once, since a case-insensitive
  // match lists the whole directory.
  std::vector<std::pair<dev_t, ino_t>> searched;
  auto seenBefore = [&searched](const struct stat& st) {
    for (const auto& [device, inode] : searched)
      if (device == st.st_dev && inode == st.st_ino) return true;
    searched.emplace_back(st.st_dev, st.st_ino);
    return false;
  };
  // The same name twice (a PATH that a shell's start-up files lengthened twice) is
  // known for the same directory without opening it again.
  std::vector<std::string_view> named;
  std::string found;
  AnyEntry(dirList, [&](std::string_view entry) {
    if (std::find(named.begin(), named.end(), entry) != named.end()) return false;
    named.push_back(entry);
    const std::string dir(entry);
    // A directory that opens by its name as written is looked in while open: no path is
    // walked again for each of its components and for the name. One that does not (a
    // name in another case, a directory that may only be passed through) is resolved
    // whole.
    const int fd = oneComponent ? OpenDirectory(dir) : -1;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
      if (seenBefore(st)) {
        close(fd);
        return false;
      }
      found = tryFound(ResolveInOpenDirectory(fd, st, dir, nameString));
      return !found.empty();
    }
    if (fd >= 0) close(fd);
    if (stat(dir.c_str(), &st) == 0 && seenBefore(st)) return false;
    found = tryPath(Join(dir, nameString));
    return !found.empty();
  });
  return found;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

std::string FileSearch(std::string_view name, std::string_view dirList) {
  return SearchList(name, dirList, [](const std::string& path) { return !IsDirectory(path); });
}

std::string FindReadableFile(std::string_view name, std::string_view dirList) {
  const std::string found = SearchList(name, dirList, IsReadableFile);
  return found.empty() ? found : FExpand(found);
}

bool ReadableFileAsNamed(std::string_view name, std::string_view dirList) {
  if (!OneComponent(name)) return false;
  const std::string nameString(name);
  return IsReadableFile(nameString) || AnyEntry(dirList, [&nameString](std::string_view dir) {
           return IsReadableFile(Join(std::string(dir), nameString));
         });
}

std::string FExpand(std::string_view path) {
  std::string full =
      !path.empty() && path.front() == '/' ? std::string(path) : Join(CurrentDirectory(), std::string(path));
  std::vector<std::string> kept;
  for (const std::string& part : SplitPath(full)) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." leads up from where the links before it lead, not from the name written
      // before it; a prefix that does not exist is cut as written.
      if (auto real = RealPath(Joined(kept))) kept = SplitPath(*real);
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  return Joined(kept);
}

}  // namespace lectern
