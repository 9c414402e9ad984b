// Directory and file parts of a path.
#include "files/paths.h"

namespace lectern::files {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/name", cutting before the slash would leave an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path ending in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Beside(const std::string& path, const std::string& name) {
  if (name.starts_with('/')) return name;
  const std::size_t slash = path.rfind('/');
  // Keeping the slash makes "/a" with "b" give "/b", so the root needs no case of its own.
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

}  // namespace lectern::files
