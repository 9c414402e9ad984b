// The system calls of the C library, answered from the page's files (page_files.h) in
// the module itself. Defined here, they are no longer imports from the page's script, so
// the module links without Emscripten's file system (-sFILESYSTEM=0): less script to
// parse and set up before the first screen. Only what the viewer calls in the page is
// served; the page has no links, owners or devices, and the console (0, 1, 2) reads
// nothing and writes to the browser's console.
#include <dirent.h>
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <wasi/api.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "host/web/page_files.h"

namespace lectern {

PageFiles& ThePageFiles() {
  // Built at the first call, so it is there even for a file opened while other statics are still
  // being set up. Every call below works on this one table.
  static PageFiles files;
  return files;
}

namespace {

// The C library's errno values are WASI's.
static_assert(EBADF == __WASI_ERRNO_BADF && ENOENT == __WASI_ERRNO_NOENT && EINVAL == __WASI_ERRNO_INVAL);

// clang-format off
EM_JS(void, page_console, (int error, const char* text, int size), {
  (error ? console.error : console.log)(UTF8ToString(text, size));
});
// clang-format on

bool IsConsole(long fd) { return fd >= 0 && fd <= 2; }

// The C library passes its pointers as long. The view is measured up to the terminating zero and
// copies nothing, so path has to point to a C string that outlives the call.
std::string_view PathAt(long path) { return reinterpret_cast<const char*>(path); }

void FillStat(const PageFiles::Info& info, long buf) {
  struct stat* st = reinterpret_cast<struct stat*>(buf);
  std::memset(st, 0, sizeof *st);
  st->st_dev = 1;
  st->st_ino = info.inode;
  st->st_mode = (info.directory ? S_IFDIR : S_IFREG) | info.mode;
  st->st_nlink = info.directory ? 2 : 1;
  st->st_size = static_cast<off_t>(info.size);
  st->st_blksize = 4096;
  // st_blocks counts units of 512 bytes, rounded up: 1300 bytes give (1300 + 511) / 512 = 3, an
  // empty file gives 0.
  st->st_blocks = static_cast<blkcnt_t>((info.size + 511) / 512);
  st->st_atim.tv_sec = st->st_mtim.tv_sec = st->st_ctim.tv_sec = static_cast<time_t>(info.changed);
}

long StatConsole(long buf) {
  struct stat* st = reinterpret_cast<struct stat*>(buf);
  std::memset(st, 0, sizeof *st);
  st->st_mode = S_IFCHR | 0620;
  st->st_nlink = 1;
  st->st_blksize = 4096;
  return 0;
}

long StatPath(long path, long buf) {
  PageFiles::Info info;
  const int result = ThePageFiles().Stat(PathAt(path), info);
  if (result == 0) FillStat(info, buf);
  return result;
}

// PageFiles reports a failure as -errno, the WASI calls as a positive number: -EBADF becomes
// EBADF, and a count or 0 becomes success. The assertion above guards three of the values this
// relies on.
__wasi_errno_t Errno(long result) { return result < 0 ? static_cast<__wasi_errno_t>(-result) : 0; }

}  // namespace

}  // namespace lectern

using lectern::ThePageFiles;

extern "C" {

long __syscall_open(long path, long flags, ...) {
  unsigned mode = 0;
  // The caller passes a mode only along with O_CREAT; reading an argument that was not passed
  // would be undefined.
  if ((flags & O_CREAT) != 0) {
    std::va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, unsigned);
    va_end(ap);
  }
  return ThePageFiles().Open(lectern::PathAt(path), static_cast<int>(flags), mode);
}

long __syscall_fcntl64(long fd, long cmd, ...) {
  if (lectern::IsConsole(fd)) return cmd == F_GETFL ? O_RDWR : 0;
  if (!ThePageFiles().Holds(static_cast<int>(fd))) return -EBADF;
  switch (cmd) {
    case F_GETFL: return ThePageFiles().Flags(static_cast<int>(fd));
    case F_SETFL: {
      std::va_list ap;
      va_start(ap, cmd);
      const int flags = va_arg(ap, int);
      va_end(ap);
      return ThePageFiles().SetFlags(static_cast<int>(fd), flags);
    }
    case F_GETFD:
    case F_SETFD: return 0;  // nothing is ever executed
    // F_DUPFD ends up here too, so no two descriptors share one open and its position; only Open
    // hands out new ones.
    default: return -EINVAL;
  }
}

long __syscall_ioctl(long fd, long, ...) {
  return lectern::IsConsole(fd) || ThePageFiles().Holds(static_cast<int>(fd)) ? -ENOTTY : -EBADF;
}

long __syscall_fstat64(long fd, long buf) {
  if (lectern::IsConsole(fd)) return lectern::StatConsole(buf);
  lectern::PageFiles::Info info;
  const int result = ThePageFiles().StatOpen(static_cast<int>(fd), info);
  if (result == 0) lectern::FillStat(info, buf);
  return result;
}

// There are no links: lstat is stat.
long __syscall_stat64(long path, long buf) { return lectern::StatPath(path, buf); }
long __syscall_lstat64(long path, long buf) { return lectern::StatPath(path, buf); }

long __syscall_fstatat64(long dirfd, long path, long buf, long flags) {
  const std::string_view name = lectern::PathAt(path);
  // With AT_EMPTY_PATH an empty path means dirfd itself, and it has to be caught before Look,
  // which answers ENOENT to an empty path. The other flags are not looked at: AT_SYMLINK_NOFOLLOW
  // has no link to stop at.
  if (name.empty() && (flags & AT_EMPTY_PATH) != 0) return __syscall_fstat64(dirfd, buf);
  if (dirfd == AT_FDCWD || name.starts_with('/')) return lectern::StatPath(path, buf);
  lectern::PageFiles::Info info;
  const int result = ThePageFiles().StatAt(static_cast<int>(dirfd), name, info);
  if (result == 0) lectern::FillStat(info, buf);
  return result;
}

long __syscall_faccessat(long dirfd, long path, long amode, long) {
  const std::string_view name = lectern::PathAt(path);
  if (dirfd != AT_FDCWD && !name.starts_with('/')) return -EBADF;
  return ThePageFiles().Access(name, static_cast<int>(amode));
}

long __syscall_getcwd(long buf, long size) {
  const std::string& cwd = ThePageFiles().CurrentDirectory();
  if (size <= 0) return -EINVAL;
  // The terminating zero needs room as well: "/home/web_user" takes 14 + 1 = 15 bytes, and a size
  // of 14 gives ERANGE. The result counts the zero too.
  if (static_cast<std::size_t>(size) < cwd.size() + 1) return -ERANGE;
  std::memcpy(reinterpret_cast<char*>(buf), cwd.c_str(), cwd.size() + 1);
  return static_cast<long>(cwd.size() + 1);
}

long __syscall_getdents64(long fd, long dirp, long count) {
  lectern::PageFiles& files = ThePageFiles();
  // Seeking by 0 only reads the position, and turns a descriptor that is not open into EBADF. The
  // position carries over from one call to the next, so a long listing comes in several buffers
  // until a call returns 0.
  const std::int64_t start = files.Seek(static_cast<int>(fd), 0, SEEK_CUR);
  if (start < 0) return static_cast<long>(start);
  std::int64_t at = start;
  std::size_t used = 0;
  lectern::PageFiles::Entry entry;
  for (;;) {
    const int got = files.EntryAt(static_cast<int>(fd), entry);
    if (got < 0) return got;
    if (got == 0) break;
    // A record holds the fixed fields, the name and its zero, rounded up to a multiple of 8 so
    // that the next one starts aligned. Where d_name is at offset 19, "web_user" takes 19 + 8 + 1
    // = 28, rounded up to 32.
    const std::size_t length = (offsetof(struct dirent, d_name) + entry.name.size() + 1 + 7) & ~std::size_t{7};
    if (used + length > static_cast<std::size_t>(count)) {
      if (used == 0) return -EINVAL;  // not even one entry fits
      break;
    }
    struct dirent* out = reinterpret_cast<struct dirent*>(reinterpret_cast<char*>(dirp) + used);
    out->d_ino = entry.inode;
    out->d_off = at + 1;
    out->d_reclen = static_cast<unsigned short>(length);
    out->d_type = entry.directory ? DT_DIR : DT_REG;
    // Only the name and its zero are copied: the record can be shorter than a whole struct dirent,
    // and filling all of d_name could run past the buffer.
    std::memcpy(out->d_name, entry.name.c_str(), entry.name.size() + 1);
    used += length;
    // The position moves on only after the record is written, so an entry that did not fit comes
    // first in the next call.
    at = files.Seek(static_cast<int>(fd), 1, SEEK_CUR);
  }
  return static_cast<long>(used);
}

long __syscall_unlink(long path) { return ThePageFiles().Unlink(lectern::PathAt(path)); }
long __syscall_rmdir(long path) { return ThePageFiles().RemoveDirectory(lectern::PathAt(path)); }
long __syscall_rename(long from, long to) { return ThePageFiles().Rename(lectern::PathAt(from), lectern::PathAt(to)); }
long __syscall_readlink(long path, long, long) { return ThePageFiles().ReadLink(lectern::PathAt(path)); }

long __syscall_chmod(long path, long mode) {
  return ThePageFiles().ChangeMode(lectern::PathAt(path), static_cast<std::uint32_t>(mode));
}
long __syscall_fchmod(long fd, long mode) {
  return ThePageFiles().ChangeModeOpen(static_cast<int>(fd), static_cast<std::uint32_t>(mode));
}
// Every file is the page's one user's: a change of owner to that user is no change.
long __syscall_chown32(long path, long, long) {
  lectern::PageFiles::Info info;
  return ThePageFiles().Stat(lectern::PathAt(path), info);
}
long __syscall_fchown32(long fd, long, long) { return ThePageFiles().Holds(static_cast<int>(fd)) ? 0 : -EBADF; }

long __syscall_ftruncate64(long fd, long low, long high) {
  // The length comes in two 32-bit halves. Each passes through uint32_t so that the sign of low
  // cannot spread into the upper half: low -1 with high 0 is 4294967295, not -1. With both at -1
  // the length is -1, which Truncate refuses.
  const std::int64_t length = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low));
  return ThePageFiles().Truncate(static_cast<int>(fd), length);
}

__wasi_errno_t __wasi_fd_close(__wasi_fd_t fd) {
  if (lectern::IsConsole(fd)) return 0;
  return lectern::Errno(ThePageFiles().Close(static_cast<int>(fd)));
}

__wasi_errno_t __wasi_fd_read(__wasi_fd_t fd, const __wasi_iovec_t* iovs, size_t count, __wasi_size_t* nread) {
  *nread = 0;
  if (lectern::IsConsole(fd)) return 0;  // no input: at its end at once
  for (size_t i = 0; i < count; ++i) {
    const long n = ThePageFiles().Read(static_cast<int>(fd), iovs[i].buf, iovs[i].buf_len);
    if (n < 0) return lectern::Errno(n);
    *nread += static_cast<__wasi_size_t>(n);
    // A buffer not filled means the end of the file, so the rest are left alone: 120 bytes read
    // into buffers of 100 and 50 give 100 + 20.
    if (static_cast<std::size_t>(n) < iovs[i].buf_len) break;
  }
  return 0;
}

__wasi_errno_t __wasi_fd_write(__wasi_fd_t fd, const __wasi_ciovec_t* iovs, size_t count, __wasi_size_t* nwritten) {
  *nwritten = 0;
  for (size_t i = 0; i < count; ++i) {
    if (lectern::IsConsole(fd)) {
      // console.log writes a line even for empty text, so an empty buffer is passed over. The
      // length goes along because the buffer need not end in a zero.
      if (iovs[i].buf_len > 0)
        lectern::page_console(fd == 2, reinterpret_cast<const char*>(iovs[i].buf), static_cast<int>(iovs[i].buf_len));
      *nwritten += static_cast<__wasi_size_t>(iovs[i].buf_len);
      continue;
    }
    const long n = ThePageFiles().Write(static_cast<int>(fd), iovs[i].buf, iovs[i].buf_len);
    if (n < 0) return lectern::Errno(n);
    *nwritten += static_cast<__wasi_size_t>(n);
  }
  return 0;
}

__wasi_errno_t __wasi_fd_pread(__wasi_fd_t fd, const __wasi_iovec_t* iovs, size_t count, __wasi_filesize_t offset,
                               __wasi_size_t* nread) {
  *nread = 0;
  for (size_t i = 0; i < count; ++i) {
    // Reads at a moving copy of offset and leaves the descriptor's position alone. The console is
    // not handled apart: its descriptors lie below the table's and give EBADF. An offset beyond
    // the signed range turns negative and gives EINVAL.
    const long n =
        ThePageFiles().ReadAt(static_cast<int>(fd), iovs[i].buf, iovs[i].buf_len, static_cast<std::int64_t>(offset));
    if (n < 0) return lectern::Errno(n);
    *nread += static_cast<__wasi_size_t>(n);
    offset += static_cast<__wasi_filesize_t>(n);
    if (static_cast<std::size_t>(n) < iovs[i].buf_len) break;
  }
  return 0;
}

__wasi_errno_t __wasi_fd_pwrite(__wasi_fd_t fd, const __wasi_ciovec_t* iovs, size_t count, __wasi_filesize_t offset,
                                __wasi_size_t* nwritten) {
  *nwritten = 0;
  for (size_t i = 0; i < count; ++i) {
    const long n =
        ThePageFiles().WriteAt(static_cast<int>(fd), iovs[i].buf, iovs[i].buf_len, static_cast<std::int64_t>(offset));
    if (n < 0) return lectern::Errno(n);
    *nwritten += static_cast<__wasi_size_t>(n);
    offset += static_cast<__wasi_filesize_t>(n);
  }
  return 0;
}

__wasi_errno_t __wasi_fd_seek(__wasi_fd_t fd, __wasi_filedelta_t offset, __wasi_whence_t whence,
                              __wasi_filesize_t* newoffset) {
  if (lectern::IsConsole(fd)) return __WASI_ERRNO_SPIPE;
  // WASI numbers its whence values like SEEK_SET, SEEK_CUR and SEEK_END, so whence passes
  // unchanged. newoffset is written only on success.
  const std::int64_t at = ThePageFiles().Seek(static_cast<int>(fd), offset, whence);
  if (at < 0) return lectern::Errno(static_cast<long>(at));
  *newoffset = static_cast<__wasi_filesize_t>(at);
  return 0;
}

// The files are in memory: there is no disk for them to reach.
__wasi_errno_t __wasi_fd_sync(__wasi_fd_t fd) {
  return lectern::IsConsole(fd) || ThePageFiles().Holds(static_cast<int>(fd)) ? 0 : __WASI_ERRNO_BADF;
}

__wasi_errno_t __wasi_fd_fdstat_get(__wasi_fd_t fd, __wasi_fdstat_t* stat) {
  std::memset(stat, 0, sizeof *stat);
  if (lectern::IsConsole(fd)) {
    // A character device that cannot seek: the C library takes it for a terminal and
    // writes it a line at a time.
    stat->fs_filetype = __WASI_FILETYPE_CHARACTER_DEVICE;
    return 0;
  }
  lectern::PageFiles::Info info;
  if (const int result = ThePageFiles().StatOpen(static_cast<int>(fd), info); result != 0)
    return lectern::Errno(result);
  stat->fs_filetype = info.directory ? __WASI_FILETYPE_DIRECTORY : __WASI_FILETYPE_REGULAR_FILE;
  // All rights are reported; what a descriptor may really do is decided by PageFiles at each call,
  // from the flags of its open.
  stat->fs_rights_base = stat->fs_rights_inheriting = ~__wasi_rights_t{0};
  return 0;
}

}  // extern "C"
