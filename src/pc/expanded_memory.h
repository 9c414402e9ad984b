// The expanded memory manager, in process: logical pages of 16 KB allocated to handles
// and seen through a page frame of four physical pages. Each call returns the manager's
// status byte (0 = success) as the interrupt would. Tests inject the faults a real
// manager can show: none installed, too few free pages, no page frame, failed mappings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace lectern {

class ExpandedMemory {
 public:
  static constexpr std::size_t kPageSize = 16 * 1024;
  static constexpr int kPhysicalPages = 4;
  static constexpr std::uint16_t kFrameSegment = 0xE000;

  // Manager status codes.
  static constexpr std::uint8_t kOk = 0x00;
  static constexpr std::uint8_t kInvalidHandle = 0x83;
  static constexpr std::uint8_t kNoFrame = 0x80;  // internal error: no page frame
  static constexpr std::uint8_t kNotEnoughPages = 0x88;
  static constexpr std::uint8_t kLogicalOutOfRange = 0x8A;
  static constexpr std::uint8_t kPhysicalOutOfRange = 0x8B;
  static constexpr std::uint8_t kMapSaveFull = 0x8D;
  static constexpr std::uint8_t kNoSavedMap = 0x8E;

  struct Config {
    bool present = true;
    std::uint16_t freePages = 512;  // 8 MB: enough for the image many times over
    bool pageFrameFails = false;
    // The nth MapPage call (1 = the first after the config is set) fails; 0: none.
    int failMapAt = 0;
  };

  ExpandedMemory() = default;
  explicit ExpandedMemory(Config config) : config_(config) {}
  void Configure(Config config) {
    config_ = config;
    mapCalls_ = 0;
  }

  // The device "EMMXXXX0" can be opened: a manager is installed.
  bool Present() const { return config_.present; }
  std::uint16_t FreePageCount() const { return config_.freePages; }
  // Pages allocated and not yet freed, over every handle.
  std::size_t PagesInUse() const;

  std::uint8_t AllocatePages(std::uint16_t pages, std::uint16_t& handle);                    // 43h
  std::uint8_t GetPageFrame(std::uint16_t& segment);                                         // 41h
  std::uint8_t MapPage(std::uint8_t physical, std::uint16_t logical, std::uint16_t handle);  // 44h
  std::uint8_t SavePageMap(std::uint16_t handle);                                            // 47h
  std::uint8_t RestorePageMap(std::uint16_t handle);                                         // 48h
  std::uint8_t FreePages(std::uint16_t handle);                                              // 45h

  // Where physical page physical of the frame is seen: the mapped logical page, or the
  // frame's own unmapped memory.
  std::uint8_t* Frame(int physical);

 private:
  struct Mapping {
    std::uint16_t handle = 0;
    std::uint16_t logical = 0;
    bool mapped = false;
  };
  using FrameMap = std::array<Mapping, kPhysicalPages>;

  Config config_;
  int mapCalls_ = 0;
  std::uint16_t nextHandle_ = 1;
  std::map<std::uint16_t, std::vector<std::uint8_t>> handles_;
  std::map<std::uint16_t, FrameMap> savedMaps_;
  FrameMap frameMap_{};
  // Taken from the system at the first look through the frame: most runs never swap.
  std::vector<std::uint8_t> unmapped_;
};

}  // namespace lectern
