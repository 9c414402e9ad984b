// DOS-style file names on a POSIX file system: case-insensitive name resolution, the
// search along a directory list, and expansion to a full path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lectern {

// Resolves each component of path exactly and, failing that, by a unique
// case-insensitive match in its directory. nullopt when nothing (or more than one
// candidate) matches.
std::optional<std::string> ResolveDosPath(std::string_view path);

// Looks for name in the current directory, then in each directory of a ':'-separated
// list (empty entries are skipped). The path found (as joined, resolved), or empty.
std::string FileSearch(std::string_view name, std::string_view dirList);

// Looks for name as FileSearch does, taking only a plain file that can be opened for
// reading now: a dangling link, an entry this process may not open, a directory, FIFO or
// device by that name does not end the search. The full path (FExpand) of the file
// found, or empty.
std::string FindReadableFile(std::string_view name, std::string_view dirList);

// Whether a plain file readable now has name (one component) exactly as written in the
// current directory or a directory of the list. When one has, FindReadableFile finds a
// file: that one, or one that comes before it in the search. No directory is read, so
// that the answer costs a look-up a directory; false says nothing of names in another
// case.
bool ReadableFileAsNamed(std::string_view name, std::string_view dirList);

// An absolute, normalised form of path (relative to the current directory). A ".."
// is taken as the file system takes it: up from where the links before it lead.
std::string FExpand(std::string_view path);

}  // namespace lectern
