// The in-process expanded memory manager: page allocation per handle, the page frame,
// mapping and the saved page maps.
#include "pc/expanded_memory.h"

namespace lectern {

std::size_t ExpandedMemory::PagesInUse() const {
  std::size_t pages = 0;
  // Each block is assigned as a whole number of pages and not resized later, so the division is
  // exact.
  for (const auto& [handle, storage] : handles_) pages += storage.size() / kPageSize;
  return pages;
}

std::uint8_t ExpandedMemory::AllocatePages(std::uint16_t pages, std::uint16_t& handle) {
  if (!config_.present) return kNoFrame;
  if (pages == 0 || pages > config_.freePages) return kNotEnoughPages;
  // The check above keeps this from wrapping: with 512 free, a request for 10 leaves 502. On a
  // refusal neither the count nor handle changes.
  config_.freePages = static_cast<std::uint16_t>(config_.freePages - pages);
  handle = nextHandle_++;
  handles_[handle].assign(std::size_t{pages} * kPageSize, 0);
  return kOk;
}

std::uint8_t ExpandedMemory::GetPageFrame(std::uint16_t& segment) {
  if (!config_.present || config_.pageFrameFails) return kNoFrame;
  segment = kFrameSegment;
  return kOk;
}

std::uint8_t ExpandedMemory::MapPage(std::uint8_t physical, std::uint16_t logical, std::uint16_t handle) {
  ++mapCalls_;
  // Calls are counted before their arguments are checked, so one with a bad handle also moves the
  // count towards failMapAt.
  if (config_.failMapAt > 0 && mapCalls_ == config_.failMapAt) return kNoFrame;
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return kInvalidHandle;
  if (physical >= kPhysicalPages) return kPhysicalOutOfRange;
  if (std::size_t{logical} >= found->second.size() / kPageSize) return kLogicalOutOfRange;
  // No bytes move here; Frame turns the record into an address when asked.
  frameMap_[physical] = Mapping{handle, logical, true};
  return kOk;
}

std::uint8_t ExpandedMemory::SavePageMap(std::uint16_t handle) {
  if (!handles_.contains(handle)) return kInvalidHandle;
  if (savedMaps_.contains(handle)) return kMapSaveFull;
  // The whole frame is kept, other handles' mappings included, one save per handle until it is
  // restored or freed.
  savedMaps_[handle] = frameMap_;
  return kOk;
}

std::uint8_t ExpandedMemory::RestorePageMap(std::uint16_t handle) {
  const auto found = savedMaps_.find(handle);
  if (found == savedMaps_.end()) return kNoSavedMap;
  frameMap_ = found->second;
  savedMaps_.erase(found);
  return kOk;
}

std::uint8_t ExpandedMemory::FreePages(std::uint16_t handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return kInvalidHandle;
  // The size must be read before the erase, which destroys the storage.
  config_.freePages = static_cast<std::uint16_t>(config_.freePages + found->second.size() / kPageSize);
  handles_.erase(found);
  savedMaps_.erase(handle);
  for (Mapping& m : frameMap_)
    if (m.mapped && m.handle == handle) m = Mapping{};
  return kOk;
}

std::uint8_t* ExpandedMemory::Frame(int physical) {
  if (physical < 0 || physical >= kPhysicalPages) return nullptr;
  const Mapping& m = frameMap_[static_cast<std::size_t>(physical)];
  if (m.mapped) {
    const auto found = handles_.find(m.handle);
    // Logical page 2 starts at byte 32768. The pointer lasts until the handle is freed, but does
    // not follow a later MapPage.
    if (found != handles_.end()) return found->second.data() + std::size_t{m.logical} * kPageSize;
  }
  // One block serves all four physical pages, so page 3 starts at byte 49152.
  if (unmapped_.empty()) unmapped_.assign(kPageSize * kPhysicalPages, 0);
  return unmapped_.data() + static_cast<std::size_t>(physical) * kPageSize;
}

}  // namespace lectern
