// The image at the end of an executable, found through its trailer.
#include "store/image_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

// The folded checksum asks the C library, which looked at its start, whether the
// processor has the instructions: asking the processor again (CPUID) costs some 100
// microseconds under a hypervisor that traps it, and the compiler's own test
// (__builtin_cpu_supports) does so at every start, used or not.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && __has_include(<sys/platform/x86.h>)
#include <immintrin.h>
// The header is written in C, which GCC's C++ takes as it is; clang's C++ has no _Bool.
#ifdef __clang__
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define LECTERN_CRC_FOLDING 1
#endif

#include "store/image.h"
#include "store/image_check.h"
#include "text/error.h"

namespace lectern::image {
namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The reflected polynomial 0xEDB88320 of zlib, PNG and Ethernet, eight bytes at a time
// ("slicing by eight"): table k gives the CRC of a byte followed by k zero bytes. Free of
// zlib, which the web build does not have. Built at the first use (microseconds), not by
// the compiler: 8 KB of tables that do not deflate would travel in every web page.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
const CrcTables& MakeCrcTables() {
  // Filled here rather than initialised, so that no compiler lays the tables out as data.
  static CrcTables t{};
  static bool built = false;
  if (built) return t;
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n)
    for (std::size_t k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  built = true;
  return t;
}

#ifdef LECTERN_CRC_FOLDING
// The instructions that the folding below is made of, for the processors that have them.
#define LECTERN_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

LECTERN_FOLDING_TARGET inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x carried 128 bits on (by k) and the next sixteen bytes taken in.
LECTERN_FOLDING_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The same CRC by carry-less multiplication (PCLMULQDQ), sixteen bytes at a time folded
// four ways, as Intel's paper "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction" describes it with the constants for this polynomial, bit for
// bit reflected: some ten times as fast as the tables, which the image check at every
// start (166,880 bytes) feels. c is the running value as the tables carry it (inverted);
// n is at least 64 and a multiple of 16.
LECTERN_FOLDING_TARGET std::uint32_t FoldCrc(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  // The paper's k1 and k2 (four blocks on), k3 and k4 (one block on), k5 (from 128 bits
  // to 64), and P with its Barrett constant mu.
  alignas(16) static constexpr std::uint64_t kFold4[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static constexpr std::uint64_t kFold1[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static constexpr std::uint64_t kFold64[] = {0x0163cd6124, 0};
  alignas(16) static constexpr std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  n -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, k, Load(p));
    x2 = Fold(x2, k, Load(p + 16));
    x3 = Fold(x3, k, Load(p + 32));
    x4 = Fold(x4, k, Load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k, Load(p));

  // 128 bits to 64, then Barrett's reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  __m128i x = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x), 1));
}

bool CanFold() { return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1); }
#endif

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
#ifdef LECTERN_CRC_FOLDING
  if (n >= 64 && CanFold()) {
    const std::size_t folded = n & ~std::size_t{15};
    c = FoldCrc(c, p, folded);
    p += folded;
    n -= folded;
    // The image's whole length is folded: the tables are not even built.
    if (n == 0) return c ^ 0xFFFFFFFFu;
  }
#endif
  // Plain pointers into the tables: nothing in the loop is a call, however the build
  // treats this function.
  const std::uint32_t* t[8];
  const CrcTables& tables = MakeCrcTables();
  for (std::size_t k = 0; k < 8; ++k) t[k] = tables[k].data();
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t low = c ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return Crc32Update(0, bytes); }

TrailerFinding ReadTrailer(std::span<const std::uint8_t> trailer, std::uint64_t fileSize) {
  TrailerFinding found;
  if (trailer.size() != kTrailerSize || fileSize < kTrailerSize || std::memcmp(trailer.data(), kTrailerMagic, 8) != 0) {
    found.error = ExtractError::kMissing;
    return found;
  }
  const std::uint64_t length = ReadLe32(trailer.data() + 8);
  const std::uint64_t before = fileSize - kTrailerSize;
  if (length != kImageSize || length > before) {
    found.error = ExtractError::kDamaged;
    return found;
  }
  found.imageOffset = before - length;
  found.crc = ReadLe32(trailer.data() + 12);
  return found;
}

Extracted ExtractImage(std::span<const std::uint8_t> file) {
  Extracted result;
  if (file.size() < kTrailerSize) {
    result.error = ExtractError::kMissing;
    return result;
  }
  const TrailerFinding found = ReadTrailer(file.last(kTrailerSize), file.size());
  if (found.error != ExtractError::kNone) {
    result.error = found.error;
    return result;
  }
  std::span<const std::uint8_t> image = file.subspan(found.imageOffset, kImageSize);
  if (Crc32(image) != found.crc) {
    result.error = ExtractError::kDamaged;
    return result;
  }
  if (Error fault = ImageFault(image)) {
    result.error = ExtractError::kDamaged;
    result.fault = std::move(*fault);
    return result;
  }
  result.image = image;
  result.programSize = found.imageOffset;
  return result;
}

namespace {

// All n bytes at offset, or false.
bool ReadAt(int fd, std::uint8_t* into, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

ExtractError ReadAttachedImage(int fd, std::vector<std::uint8_t>& image) {
  image.assign(kImageSize, 0);
  const ExtractError error = ReadAttachedImage(fd, std::span<std::uint8_t>(image));
  if (error != ExtractError::kNone) image.clear();
  return error;
}

namespace {

// Copies the image's bytes into space, page by page of the space (its pages need not
// start where the image does), leaving the pages that would only get zeros alone.
void CopySkippingZeros(std::span<const std::uint8_t> bytes, std::uint8_t* into) {
  constexpr std::size_t kPage = 4096;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = std::min(kPage - reinterpret_cast<std::uintptr_t>(into + at) % kPage, bytes.size() - at);
    const std::uint8_t* from = bytes.data() + at;
    if (std::any_of(from, from + length, [](std::uint8_t b) { return b != 0; })) std::memcpy(into + at, from, length);
    at += length;
  }
}

// Reads length bytes at offset into into a page at a time, carrying crc over them; pages
// of zeros are left unwritten.
bool ReadSkippingZeros(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t length, std::uint32_t& crc) {
  std::array<std::uint8_t, 4096> piece;
  for (std::size_t done = 0; done < length;) {
    const std::size_t n = std::min(piece.size(), length - done);
    if (!ReadAt(fd, piece.data(), n, offset + done)) return false;
    crc = Crc32Update(crc, std::span<const std::uint8_t>(piece.data(), n));
    CopySkippingZeros(std::span<const std::uint8_t>(piece.data(), n), into + done);
    done += n;
  }
  return true;
}

// The pages of a mapped image that come into memory together at the first read of one.
constexpr std::size_t kStretchPages = 4;

// The image's whole pages mapped over space from the file (the image starting on a page
// there and in the space), the rest read; checked, then the pages let go until each is
// read again. nullopt, with the space as it was, when the file cannot be mapped.
std::optional<ExtractError> MapInPlace(int fd, const TrailerFinding& found, std::span<std::uint8_t> space,
                                       std::size_t pageSize) {
  const std::size_t whole = kImageSize / pageSize * pageSize;
  auto zeroAgain = [&] {
    return mmap(space.data(), whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
           MAP_FAILED;
  };
  if (mmap(space.data(), whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
           static_cast<off_t>(found.imageOffset)) == MAP_FAILED) {
    // A mapping that fails may have taken the old pages with it: without them there is
    // nowhere to copy to either.
    if (!zeroAgain()) return ExtractError::kDamaged;
    return std::nullopt;
  }
  std::uint32_t crc = Crc32(space.first(whole));
  const bool sound = ReadSkippingZeros(fd, found.imageOffset + whole, space.data() + whole, kImageSize - whole, crc) &&
                     crc == found.crc && !ImageFault(space.first(kImageSize));
  if (!sound) {
    zeroAgain();
    return ExtractError::kDamaged;
  }
  // The check read every page; the viewer reads few (four for a first screen). Let go,
  // each page is read from the file again at its first use, and only one that is
  // written becomes memory of the process's own. At a page's first use the kernel maps
  // the 16 around it (or a whole large piece of the page cache), but never beyond the
  // stretch of the mapping it lies in: every other stretch of kStretchPages is marked for
  // random reads, neighbours that differ so stay stretches apart, and a page comes into
  // memory with no more than its stretch. Each mark costs some 5 microseconds: stretches
  // of four keep a first screen's image to eight pages for 25 microseconds.
  const std::size_t stretch = kStretchPages * pageSize;
  madvise(space.data(), whole, MADV_DONTNEED);
  for (std::size_t at = 0; at < whole; at += 2 * stretch)
    madvise(space.data() + at, std::min(stretch, whole - at), MADV_RANDOM);
  return ExtractError::kNone;
}

}  // namespace

ExtractError ReadAttachedImage(int fd, std::span<std::uint8_t> space, Space kind) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kTrailerSize)) return ExtractError::kMissing;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint8_t trailer[kTrailerSize];
  if (!ReadAt(fd, trailer, kTrailerSize, size - kTrailerSize)) return ExtractError::kMissing;
  const TrailerFinding found = ReadTrailer(trailer, size);
  if (found.error != ExtractError::kNone) return found.error;
  if (space.size() < kImageSize) return ExtractError::kDamaged;

  const std::span<const std::uint8_t> image(space.data(), kImageSize);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (kind == Space::kOwnMapping && pageSize > 0 && found.imageOffset % static_cast<std::uint64_t>(pageSize) == 0 &&
      reinterpret_cast<std::uintptr_t>(space.data()) % static_cast<std::uintptr_t>(pageSize) == 0) {
    if (const std::optional<ExtractError> mapped = MapInPlace(fd, found, space, static_cast<std::size_t>(pageSize)))
      return *mapped;
  }
  // Seen through a mapping of the file, the bytes are checked and copied once, and
  // nothing of them stays in the process's memory but the copy.
  const std::uint64_t skip = pageSize > 0 ? found.imageOffset % static_cast<std::uint64_t>(pageSize) : 0;
  void* mapped = pageSize > 0 ? mmap(nullptr, skip + kImageSize, PROT_READ, MAP_PRIVATE, fd,
                                     static_cast<off_t>(found.imageOffset - skip))
                              : MAP_FAILED;
  if (mapped != MAP_FAILED) {
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapped) + skip, kImageSize);
    const bool sound = Crc32(bytes) == found.crc;
    if (sound) CopySkippingZeros(bytes, space.data());
    munmap(mapped, skip + kImageSize);
    return sound && !ImageFault(image) ? ExtractError::kNone : ExtractError::kDamaged;
  }
  // A file that cannot be mapped is read a page at a time.
  std::uint32_t crc = 0;
  if (!ReadSkippingZeros(fd, found.imageOffset, space.data(), kImageSize, crc)) return ExtractError::kDamaged;
  return crc == found.crc && !ImageFault(image) ? ExtractError::kNone : ExtractError::kDamaged;
}

std::vector<std::uint8_t> AttachImage(std::span<const std::uint8_t> program, std::span<const std::uint8_t> image) {
  // Strip an image that is already attached, damaged or not, as long as its trailer
  // gives the one length an image has; otherwise the old trailer would stay in the middle
  // of the file. A trailer with any other length is not ours to trust: cutting by it
  // could take bytes of the program.
  std::size_t keep = program.size();
  if (program.size() >= kTrailerSize) {
    const TrailerFinding found = ReadTrailer(program.last(kTrailerSize), program.size());
    if (found.error == ExtractError::kNone) keep = found.imageOffset;
  }
  std::vector<std::uint8_t> out;
  const std::size_t padded = (keep + kImageAlignment - 1) / kImageAlignment * kImageAlignment;
  out.reserve(padded + image.size() + kTrailerSize);
  out.insert(out.end(), program.begin(), program.begin() + static_cast<std::ptrdiff_t>(keep));
  out.resize(padded, 0);
  out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), kTrailerMagic, kTrailerMagic + 8);
  AppendLe32(out, static_cast<std::uint32_t>(image.size()));
  AppendLe32(out, Crc32(image));
  return out;
}

const char* ExtractErrorMessage(ExtractError error) {
  switch (error) {
    case ExtractError::kNone: return "";
    case ExtractError::kMissing: return "no manuscript attached";
    case ExtractError::kDamaged: return "manuscript image damaged";
  }
  return "";
}

}  // namespace lectern::image
