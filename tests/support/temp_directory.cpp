// Temporary directories named after their process, and the sweep of those whose
// process is gone.
#include "support/temp_directory.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lectern::testing {

namespace {

constexpr std::string_view kTempPrefix = "lectern-test-";
// Old enough that no test of a live run in another process namespace (where its process
// id means nothing here) still uses it: a test is stopped after two minutes.
constexpr std::chrono::seconds kLeftoverAge{3600};

// The process id in a name "lectern-test-<pid>-...", or 0.
pid_t OwnerOf(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos) return 0;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

void SweepLeftoverTempDirs(const std::string& base, std::chrono::seconds minAge) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const pid_t owner = OwnerOf(it->path().filename().string());
    if (owner <= 0 || owner == getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    std::error_code ignored;
    const fs::file_time_type changed = fs::last_write_time(it->path(), ignored);
    if (ignored || now - changed < minAge) continue;
    fs::remove_all(it->path(), ignored);
  }
}

std::string TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  static const bool swept = (SweepLeftoverTempDirs(base.string(), kLeftoverAge), true);
  (void)swept;
  std::string pattern = (base / (std::string(kTempPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

TempDirectory::TempDirectory(Where where) : path_(TempDir()) {
  if (where == Where::kCurrent && !path_.empty()) {
    before_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
  }
}

namespace {

// Gives the owner every permission on dir and the directories under it (links not
// followed), so that what is in them can be removed.
void MakeRemovable(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) MakeRemovable(it->path());
}

}  // namespace

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  if (!before_.empty()) std::filesystem::current_path(before_, ignored);
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (!error) return;
  // A test took the write permission from a directory in it (which stops a run that is
  // not root's): given back, and once more.
  MakeRemovable(path_);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::Write(std::string_view name, std::string_view bytes) const {
  const std::string file = path_ + "/" + std::string(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

}  // namespace lectern::testing
