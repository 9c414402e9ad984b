// The video BIOS as a display profile answers it.
#include "pc/video_bios.h"

#include <array>

namespace lectern {

namespace {

// What each adapter's BIOS answers to the probes the viewer makes.
struct AdapterAnswers {
  Adapter adapter;
  std::uint8_t usualMode;
  std::int16_t displayCode;  // INT 10h AX=1A00h, BL; -1: the call is unknown
  bool stateSave;            // INT 10h AX=1C00h answers
  bool alternateSelect;      // INT 10h AX=1200h BL=32h answers
  std::int16_t egaMonoBit;   // INT 10h AH=12h BL=10h, BH; -1: no EGA BIOS
  std::uint16_t videoBits;   // equipment word bits 4-5
};

// MCGA has no EGA information call, and a mono monitor on it runs the grey-shade
// mode 2; EGA predates the display combination call.
constexpr std::array<AdapterAnswers, 8> kAnswers = {{
    {Adapter::kMda, 7, -1, false, false, -1, 0x30},
    {Adapter::kCga, 3, -1, false, false, -1, 0x20},
    {Adapter::kEgaMono, 7, -1, false, false, 1, 0x30},
    {Adapter::kEgaColour, 3, -1, false, false, 0, 0x20},
    {Adapter::kVgaMono, 7, 0x07, true, true, 1, 0x30},
    {Adapter::kVgaColour, 3, 0x08, true, true, 0, 0x20},
    {Adapter::kMcgaMono, 2, 0x0B, false, true, -1, 0x20},
    {Adapter::kMcgaColour, 3, 0x0C, false, true, -1, 0x20},
}};

const AdapterAnswers& AnswersFor(Adapter adapter) {
  for (const AdapterAnswers& a : kAnswers)
    if (a.adapter == adapter) return a;
  return kAnswers[5];
}

// Diskette drive present; the rest of the word plays no part in the viewer.
constexpr std::uint16_t kEquipmentBase = 0x0001;

}  // namespace

DisplayProfile DisplayProfile::For(Adapter adapter) { return {adapter, AnswersFor(adapter).usualMode}; }

VideoBios::VideoBios(DisplayProfile profile) : profile_(profile), mode_(profile.videoMode) {
  if (mode_ == 7) {
    // The monochrome BIOS's power-on cursor: scan lines 11-12 of its 14-line cell.
    cursorStart_ = 11;
    cursorEnd_ = 12;
  }
}

std::optional<std::uint8_t> VideoBios::ReadDisplayCombination() const {
  const AdapterAnswers& a = AnswersFor(profile_.adapter);
  if (a.displayCode < 0) return std::nullopt;
  return static_cast<std::uint8_t>(a.displayCode);
}

bool VideoBios::ProbeStateSave() const { return AnswersFor(profile_.adapter).stateSave; }

bool VideoBios::ProbeAlternateSelect() const { return AnswersFor(profile_.adapter).alternateSelect; }

std::optional<std::uint8_t> VideoBios::EgaInformation() const {
  const AdapterAnswers& a = AnswersFor(profile_.adapter);
  if (a.egaMonoBit < 0) return std::nullopt;
  return static_cast<std::uint8_t>(a.egaMonoBit);
}

std::uint16_t VideoBios::EquipmentWord() const {
  return static_cast<std::uint16_t>(kEquipmentBase | AnswersFor(profile_.adapter).videoBits);
}

void VideoBios::WriteCgaModeRegister(std::uint8_t value) { cgaWrites_.push_back(value); }

}  // namespace lectern
