/*
 * Checks a guest address and turns it into a host pointer, trying the scratchpad first and then
 * main RAM and its mirrors.
 */
#include "kernel/guest_record_address.h"

#include "common/guest_address_map.h"

namespace guest_records {

namespace {

constexpr uint32_t kSegmentMask = 0x1FFFFFFF;

uint8_t* resolveScratchpadRecord(uint32_t address, uint32_t size) {
  uint8_t* scratchpad = publishedScratchpad();
  // An address below the base wraps to a huge offset, which the size check then refuses.
  const uint64_t offset = (address & 0x7FFFFFFFu) - guest_map::kScratchpadBase;
  if (scratchpad == nullptr || offset + size > guest_map::kScratchpadSize) {
    return nullptr;
  }
  return scratchpad + offset;
}

bool isMirroredMainRam(uint32_t address) {
  return (address >= 0x20000000u && address <= 0x3FFFFFFFu) || (address >= 0x80000000u && address <= 0xBFFFFFFFu);
}

}  // namespace

uint8_t* resolveRecord(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t alignment) {
  if (rdram == nullptr || alignment == 0 || address % alignment != 0) {
    return nullptr;
  }
  if (isScratchpadAddress(address)) {
    return resolveScratchpadRecord(address, size);
  }
  uint32_t physical = 0;
  if (address < guest_map::kMainRamSize) {
    physical = address;
  } else if (isMirroredMainRam(address)) {
    // Both 0x20001000 and 0x80001000 become 0x1000.
    physical = address & kSegmentMask;
  } else {
    return nullptr;
  }
  // Summed in 64 bits so a large size cannot wrap past the check; mirrored addresses beyond the
  // RAM size also end here.
  if (uint64_t{physical} + size > guest_map::kMainRamSize) {
    return nullptr;
  }
  return rdram + physical;
}

}  // namespace guest_records
