/*
 * Answers the guest's disc calls from host data: arguments come out of the guest's argument
 * registers and the result goes back into r2. The handlers share the drive state with the
 * streaming code, so a successful search sets both the drive position and the stream end, and a
 * read moves the position on. sceCdRead copies sectors straight into guest RAM through
 * cdReadSectors. Failures are answered with 0 and logged at a limited rate, because a guest may
 * repeat a failing call many times.
 */
#include "cdvd/calls/cd_stubs.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "cdvd/calls/disc_stream.h"
#include "cdvd/disc_drive.h"
#include "kernel/r5900_context.h"
#include "runtime/guest_c_string.h"

namespace ps2_stubs {
namespace {

constexpr uint32_t kMainRamSize = 0x2000000;
constexpr uint32_t kMainRamOffsetMask = 0x1FFFFFF;
// With 2048-byte sectors this is 32 MiB, all of main RAM. A larger value in the count's place is
// taken as a sign of the wrong order.
constexpr uint32_t kMaxRetrySectors = 0x4000;

uint32_t arg(const R5900Context* ctx, int index) { return ctx->r[4 + index].u32[0]; }

// The value is sign-extended to 64 bits, so -1 stays negative for the guest, and the upper half of
// the 128-bit register is cleared.
void setResult(R5900Context* ctx, int64_t value) {
  ctx->r[2].s64[0] = value;
  ctx->r[2].u64[1] = 0;
}

struct ReadRequest {
  uint32_t lbn;
  uint32_t count;
  uint32_t buffer;
};

struct RamRange {
  uint32_t offset;
  size_t bytes;
};

// The buffer's main-RAM offset and the byte count cut at the end of RAM.
RamRange rangeOf(const ReadRequest& request) {
  const uint32_t offset = request.buffer & kMainRamOffsetMask;
  const uint64_t wanted = uint64_t{request.count} * kCdSectorSize;
  // The product is 64 bits wide, so a huge count cannot wrap. At offset 0x1FFF800 the room is
  // 0x800 bytes, and a longer request is cut to that. Room is at least 1, so the range is empty
  // only for a count of 0.
  const uint64_t room = kMainRamSize - offset;
  return {offset, static_cast<size_t>(wanted < room ? wanted : room)};
}

bool readInto(uint8_t* rdram, const ReadRequest& request) {
  const RamRange range = rangeOf(request);
  if (range.bytes == 0) return true;
  return cdReadSectors(request.lbn, request.count, rdram + range.offset, range.bytes);
}

// Some callers pass the three values in another order.
bool retryOtherOrders(uint8_t* rdram, const R5900Context* ctx, ReadRequest& accepted) {
  const uint32_t a0 = arg(ctx, 0), a1 = arg(ctx, 1), a2 = arg(ctx, 2);
  // Each row is LBN, count, buffer. These are the five orders left once the normal one has failed.
  const ReadRequest tries[] = {{a2, a1, a0}, {a0, a2, a1}, {a1, a0, a2}, {a1, a2, a0}, {a2, a0, a1}};
  for (const ReadRequest& attempt : tries) {
    if (attempt.count > kMaxRetrySectors || !cdIsLbnKnown(attempt.lbn)) continue;
    if (readInto(rdram, attempt)) {
      accepted = attempt;
      return true;
    }
  }
  return false;
}

// Prints the first 64 calls, then calls number 513, 1025 and so on, since the counter is tested
// before it is raised.
bool shouldPrintCounted(uint32_t& counter) {
  const bool print = counter < 64 || counter % 512 == 0;
  ++counter;
  return print;
}

}  // namespace

// cdStreamReset keeps the stream end, and the drive position and media mode also stay as they
// were.
void sceCdInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  cdDriveState().initialized = true;
  cdDriveState().lastError = 0;
  cdStreamReset();
  setResult(ctx, 1);
}

// The answer is 2 whatever the drive state, even before sceCdInit.
void sceCdDiskReady(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 2); }

void sceCdGetError(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, cdDriveState().lastError); }

void sceCdMmode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  cdDriveState().mediaMode = arg(ctx, 0);
  setResult(ctx, 1);
}

void sceCdStatus(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, cdDriveState().initialized ? 6 : 0); }

void sceCdRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  static uint32_t unresolvedReports = 0;
  const ReadRequest request{arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
  ReadRequest accepted = request;
  // Other orders are tried only if the LBN is unknown; a failed read at a known LBN counts as a
  // real failure.
  if (rdram != nullptr && (readInto(rdram, request) ||
                           (!cdIsLbnKnown(request.lbn) && retryOtherOrders(rdram, ctx, accepted)))) {
    // Uses the accepted order, not the registers: 4 sectors from LBN 100 leave the drive at 104.
    cdDriveState().currentLbn = accepted.lbn + accepted.count;
    setResult(ctx, 1);
    return;
  }
  const RamRange range = rangeOf(request);
  // The target is zeroed on failure, so the guest does not take stale bytes for disc data.
  if (rdram != nullptr && range.bytes != 0) std::fill_n(rdram + range.offset, range.bytes, uint8_t{0});
  if (unresolvedReports < 32) {
    ++unresolvedReports;
    std::cerr << std::hex << "[sceCdRead] unresolved request pc=0x" << ctx->pc << " ra=0x" << ctx->r[31].u32[0]
              << " a0=0x" << request.lbn << " a1=0x" << request.count << " a2=0x" << request.buffer << std::dec
              << std::endl;
  }
  setResult(ctx, 0);
}

void sceCdSearchFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  static uint32_t emptyPathReports = 0;
  static uint32_t emptyNormalReports = 0;
  static std::string lastFailedName;
  static uint32_t lastFailedRepeats = 0;
  CdDriveState& drive = cdDriveState();
  const uint32_t nameAddress = arg(ctx, 1);
  const std::string name = readGuestCString(rdram, nullptr, nameAddress, 260);
  if (name.empty()) {
    if (shouldPrintCounted(emptyPathReports)) {
      std::ostringstream preview;
      preview << std::hex;
      for (uint32_t i = 0; i < 16; ++i) {
        uint8_t byte = 0;
        readGuestByte(rdram, nullptr, nameAddress + i, byte);
        preview << (i == 0 ? "" : " ") << static_cast<unsigned>(byte);
      }
      std::cerr << std::hex << "[sceCdSearchFile] empty path at 0x" << nameAddress << " preview=" << preview.str()
                << " ra=0x" << ctx->r[31].u32[0] << std::dec << std::endl;
    }
    drive.lastError = -1;
    setResult(ctx, 0);
    return;
  }
  const std::string root = cdResolveRoot().string();
  if (normalizeCdPath(name).empty()) {
    if (shouldPrintCounted(emptyNormalReports)) {
      std::cerr << "sceCdSearchFile failed: " << sanitizeForLog(name) << " (normalized path is empty, root: " << root
                << ")" << std::endl;
    }
    drive.lastError = -1;
    setResult(ctx, 0);
    return;
  }
  CdRegisteredFile file;
  if (cdResolveFile(name, file)) {
    // The guest's entry is filled in first, so if that fails the drive position and stream end
    // stay unchanged.
    if (cdFillCdlFile(rdram, arg(ctx, 0), name, file)) {
      drive.currentLbn = file.baseLbn;
      cdStreamState().streamEndLbn = file.baseLbn + file.sectors;
      setResult(ctx, 1);
    } else {
      drive.lastError = -1;
      setResult(ctx, 0);
    }
    return;
  }
  if (name == lastFailedName) {
    ++lastFailedRepeats;
  } else {
    lastFailedName = name;
    lastFailedRepeats = 1;
  }
  // A name that keeps failing is printed 16 times, then at repeats 512, 1024 and so on; a
  // different name starts the count again.
  if (lastFailedRepeats <= 16 || lastFailedRepeats % 512 == 0) {
    std::cerr << "sceCdSearchFile failed: " << sanitizeForLog(name) << " (root: " << root
              << ", repeat=" << lastFailedRepeats << ")" << std::endl;
  }
  setResult(ctx, 0);
}

}  // namespace ps2_stubs
