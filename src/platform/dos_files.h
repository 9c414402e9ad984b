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

// An absolute, normalised form of path (relative to the current directory).
std::string FExpand(std::string_view path);

}  // namespace lectern
