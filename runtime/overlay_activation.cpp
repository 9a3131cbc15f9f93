/*
 * Tracks which registered overlay is active and switches it, either by name or by finding an
 * overlay header in guest RAM. Detection takes the name from the header and passes it to
 * activateOverlay, which sets activeOverlay; the function lookup then searches that overlay. A
 * real switch also updates inGame, bumps the dispatch generation and reapplies the aspect ratio.
 */
#include <cstdio>
#include <cstring>

#include "common/env_flags.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint64_t kMainRamSize = 0x2000000;

bool hasOverlayHeaderRoom(uint32_t loadAddress) {
  // Summed in 64 bits, since an address near 0xFFFFFFFF would wrap round and pass. The highest
  // address accepted is 0x1FFFFC0, whose 64 bytes end exactly at 0x2000000.
  return loadAddress != 0 && static_cast<uint64_t>(loadAddress) + kOverlayHeaderSize <= kMainRamSize;
}

bool isTitleOrMenuOverlay(const std::string& name) {
  return name.empty() || name == "demo.prg" || name == "toppage.prg" || name == "desktop.prg";
}

// Remembers up to 8 distinct load addresses per walk so each is examined
// once; beyond eight every address is examined again.
struct ExaminedLoadAddresses {
  uint32_t addresses[8] = {};
  size_t count = 0;

  bool firstVisit(uint32_t loadAddress);
};

bool ExaminedLoadAddresses::firstVisit(uint32_t loadAddress) {
  for (size_t i = 0; i < count; ++i) {
    if (addresses[i] == loadAddress) {
      return false;
    }
  }
  if (count < 8) {
    addresses[count++] = loadAddress;
  }
  return true;
}

bool hasOverlayHeader(const uint8_t* rdram, uint32_t loadAddress) {
  if (rdram == nullptr || !hasOverlayHeaderRoom(loadAddress)) {
    return false;
  }
  return std::memcmp(rdram + loadAddress, kOverlayHeaderMagic, sizeof kOverlayHeaderMagic) == 0;
}

std::string residentOverlayName(const uint8_t* rdram, uint32_t loadAddress) {
  const char* field = reinterpret_cast<const char*>(rdram + loadAddress + kOverlayHeaderNameOffset);
  // A name that fills all 32 bytes has no terminator, so the scan is bounded.
  return std::string(field, strnlen(field, kOverlayHeaderNameLength));
}

}  // namespace

bool PS2Runtime::activateOverlay(std::string_view name) {
  const std::string wanted = lowerCaseName(name);
  const GuestOverlayTable* found = nullptr;
  for (const GuestOverlayTable& overlay : registeredOverlays()) {
    if (overlay.name == wanted) {
      found = &overlay;
      break;
    }
  }
  if (found == nullptr) {
    return false;
  }
  // Activating the current overlay again succeeds without another generation bump.
  if (found == activeOverlay) {
    return true;
  }
  activeOverlay = found;
  inGame = isTitleOrMenuOverlay(found->name) ? 0 : 1;
  bumpDispatchGeneration();
  // The shown aspect depends on whether a menu or the game itself runs.
  applyVulkanAspectRatio(*this);
  if (isDiagnosticOutputOn()) {
    std::fprintf(stderr, "[overlay] Activated '%s' load=0x%x table=[0x%x, 0x%x) slots=%u\n", found->name.c_str(),
                 found->loadAddress, found->textStart, found->textEnd, found->slotCount);
  }
  return true;
}

std::string PS2Runtime::activeOverlayName() const { return activeOverlay != nullptr ? activeOverlay->name : ""; }

bool PS2Runtime::detectResidentOverlay(const uint8_t* rdram) {
  if (rdram == nullptr || registeredOverlays().empty()) {
    return false;
  }
  ExaminedLoadAddresses examined;
  for (const GuestOverlayTable& overlay : registeredOverlays()) {
    // Room is checked first so that unusable addresses don't take up one of the eight remembered
    // places.
    if (!hasOverlayHeaderRoom(overlay.loadAddress) || !examined.firstVisit(overlay.loadAddress)) {
      continue;
    }
    // A header whose name isn't registered doesn't end the walk; the next load address is tried.
    if (hasOverlayHeader(rdram, overlay.loadAddress) &&
        activateOverlay(residentOverlayName(rdram, overlay.loadAddress))) {
      return true;
    }
  }
  return false;
}

GuestFunction PS2Runtime::findFunctionInResidentOverlay(uint32_t pc) {
  // The game loaded an overlay without the runtime noticing.
  return detectResidentOverlay(boundRdram) ? findOverlayFunction(activeOverlay, pc) : nullptr;
}
