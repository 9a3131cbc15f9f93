#pragma once

#include <cstdint>

// Where a kernel call's guest record may lie: aligned, and wholly in main RAM
// (also through the kseg0/kseg1 and 0x20000000 mirrors) or in the scratchpad.
namespace guest_records {

// Host pointer of a record of size bytes at address, or null when the
// address is refused (misaligned, outside both regions, region absent).
uint8_t* resolveRecord(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t alignment);

}  // namespace guest_records
