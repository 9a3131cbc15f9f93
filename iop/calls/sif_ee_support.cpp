// The guest byte access, clamped copies and event recording the EE side's
// SIF calls share.

#include <algorithm>
#include <cstdio>

#include "iop/calls/sif_ee_support.h"
#include "common/capped_lines.h"
#include "common/guest_address_map.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace sif_ee {
namespace {

constexpr uint32_t kCopyLimit = 0x100000;
constexpr uint32_t kClampWarningLimit = 8;

// The function static gives the whole process one budget of 8 copy warnings. Clears have their own
// in clampedClearLines(), so a burst of one kind cannot use up the other's.
CappedLines& clampedCopyLines() {
  static CappedLines lines(kClampWarningLimit);
  return lines;
}

CappedLines& clampedClearLines() {
  static CappedLines lines(kClampWarningLimit);
  return lines;
}

uint32_t clampedSize(uint32_t size) { return std::min(size, kCopyLimit); }

}  // namespace

uint8_t* GuestRecords::byte(uint32_t address) const { return resolveGuestPointer(rdram, address); }

// Little-endian whatever the host's byte order: bytes 78 56 34 12 read as 0x12345678. If the
// second byte had no host memory, the result would be 0x12340078.
uint32_t GuestRecords::read32(uint32_t address) const {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (const uint8_t* host = byte(address + i)) value |= uint32_t{*host} << (8 * i);
  }
  return value;
}

void GuestRecords::write32(uint32_t address, uint32_t value) const {
  for (uint32_t i = 0; i < 4; ++i) {
    if (uint8_t* host = byte(address + i)) *host = static_cast<uint8_t>(value >> (8 * i));
  }
}

void GuestRecords::zero(uint32_t address, uint32_t length) const {
  for (uint32_t i = 0; i < length; ++i) {
    if (uint8_t* host = byte(address + i)) *host = 0;
  }
}

uint32_t GuestRecords::preview(uint32_t address, uint32_t length, uint8_t* out) const {
  const uint32_t limit = std::min<uint32_t>(length, kSifRpcPreviewBytes);
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t* host = byte(address + i);
    if (host == nullptr) return i;
    out[i] = *host;
  }
  return limit;
}

// The copy runs upwards one byte at a time, so overlapping ranges do not behave as with memmove.
// With source 0x100, destination 0x101 and size 3, each byte written is the one first held at
// 0x100.
void copySifRpcBytes(uint8_t* rdram, uint32_t destination, uint32_t source, uint32_t size) {
  if (size == 0) return;
  const uint32_t count = clampedSize(size);
  // The size test comes first, so take() runs only for a copy that was really cut.
  if (count != size && clampedCopyLines().take()) {
    std::fprintf(stderr, "[SifCallRpc] clamping copy size from %u to %u bytes (dst=0x%x src=0x%x)\n", size, count,
                 destination, source);
  }
  const GuestRecords guest{rdram};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* from = guest.byte(source + i);
    uint8_t* to = guest.byte(destination + i);
    // Bytes already copied stay in place, and the caller gets no sign of the early end.
    if (from == nullptr || to == nullptr) return;
    *to = *from;
  }
}

void zeroSifRpcBytes(uint8_t* rdram, uint32_t destination, uint32_t size) {
  if (size == 0) return;
  const uint32_t count = clampedSize(size);
  if (count != size && clampedClearLines().take()) {
    std::fprintf(stderr, "[SifCallRpc] clamping zero size from %u to %u bytes (dst=0x%x)\n", size, count,
                 destination);
  }
  const GuestRecords guest{rdram};
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* to = guest.byte(destination + i);
    if (to == nullptr) return;
    *to = 0;
  }
}

// The event is a private copy, so the caller's stays as it was. A null runtime or scheduler gives
// tid 0, but ctx is read without a test and must be valid.
void recordEvent(SifRpcEvent event, const R5900Context* ctx, PS2Runtime* runtime) {
  const EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  event.tid = scheduler != nullptr ? static_cast<uint32_t>(scheduler->currentThreadId()) : 0;
  event.pc = ctx->pc;
  event.ra = ctx->r[ps2_stubs::kRegRa].u32[0];
  ps2_syscalls::recordSifRpcEvent(event);
}

void refuseRecordlessCall(SifRpcEvent event, R5900Context* ctx, PS2Runtime* runtime) {
  // Added to the flags the caller set, so those still reach the ring.
  event.flags |= kSifRpcBadClient;
  event.result = -1;
  recordEvent(event, ctx, runtime);
  ps2_stubs::setResultS32(ctx, -1);
}

}  // namespace sif_ee
