// The viewer's mark is found through the ELF section headers, not by looking for its
// bytes anywhere in the file: lectern-bind itself holds the same bytes as data.
#include "bind/viewer_check.h"

#include <cstring>
#include <string_view>

#include "store/viewer_mark.h"

namespace lectern::bind {
namespace {

// Little-endian reads that fail (nullopt) past the end of the file.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> At(std::uint64_t offset, int size) const {
    if (offset > bytes_.size() || bytes_.size() - offset < static_cast<std::uint64_t>(size)) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes_[offset + static_cast<std::uint64_t>(i)];
    return v;
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

struct Section {
  std::uint64_t name = 0, offset = 0, size = 0;
};

constexpr std::uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr int kMostSections = 4096;  // a sane program has a few dozen

}  // namespace

Error ViewerFault(std::span<const std::uint8_t> program) {
  if (program.size() < 64 || std::memcmp(program.data(), kElfMagic, sizeof kElfMagic) != 0) {
    return "it is not an executable program";
  }
  const bool wide = program[4] == 2;  // ELFCLASS64, else ELFCLASS32
  if ((program[4] != 1 && program[4] != 2) || program[5] != 1) return "it is not a program for this machine";
  Reader r(program);
  // The section header table: offset, entry size, count, and the index of the names.
  std::optional<std::uint64_t> table = wide ? r.At(0x28, 8) : r.At(0x20, 4);
  std::optional<std::uint64_t> entry = r.At(wide ? 0x3A : 0x2E, 2);
  std::optional<std::uint64_t> count = r.At(wide ? 0x3C : 0x30, 2);
  std::optional<std::uint64_t> names = r.At(wide ? 0x3E : 0x32, 2);
  const std::string none = "it is not a Lectern viewer (it carries no viewer mark)";
  if (!table || !entry || !count || !names || *count > kMostSections || *names >= *count) return none;
  auto section = [&](std::uint64_t i) -> std::optional<Section> {
    std::uint64_t at = *table + i * *entry;
    std::optional<std::uint64_t> name = r.At(at, 4);
    std::optional<std::uint64_t> offset = wide ? r.At(at + 0x18, 8) : r.At(at + 0x10, 4);
    std::optional<std::uint64_t> size = wide ? r.At(at + 0x20, 8) : r.At(at + 0x14, 4);
    if (!name || !offset || !size || *offset > program.size() || program.size() - *offset < *size) return std::nullopt;
    return Section{*name, *offset, *size};
  };
  std::optional<Section> strings = section(*names);
  if (!strings) return none;
  const std::string_view wanted(image::kViewerMarkSection);
  for (std::uint64_t i = 0; i < *count; ++i) {
    std::optional<Section> s = section(i);
    if (!s || s->name >= strings->size || strings->size - s->name < wanted.size() + 1) continue;
    const char* name = reinterpret_cast<const char*>(program.data() + strings->offset + s->name);
    if (std::memcmp(name, wanted.data(), wanted.size() + 1) != 0) continue;
    if (s->size < sizeof(image::ViewerMark) ||
        std::memcmp(program.data() + s->offset, image::kViewerMagic, sizeof image::kViewerMagic) != 0) {
      return none;
    }
    std::uint64_t format = *r.At(s->offset + sizeof image::kViewerMagic, 4);
    if (format != image::kImageFormat) {
      return "it is a Lectern viewer for image format " + std::to_string(format) +
             ", and this lectern-bind writes format " + std::to_string(image::kImageFormat) +
             "; use the viewer built with it";
    }
    return std::nullopt;
  }
  return none;
}

}  // namespace lectern::bind
