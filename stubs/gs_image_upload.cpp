/*
 * Uploads images from guest memory to the GS and waits for its data paths and the vertical blank.
 * sceGsSetDefLoadImage packs position, size, buffer and format into a 12 byte guest record;
 * sceGsExecLoadImage reads it back, sends the transfer registers and then the pixels, in that
 * order because the registers open the transfer. sceGsSyncPath polls DMA and path status, and
 * sceGsSyncV picks its wait from the mode bytes shared with sceGsResetGraph.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/guest_address_map.h"
#include "kernel/calls/ps2_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/ps2_runtime.h"
#include "stubs/gs_stub_gparam.h"
#include "stubs/ps2_stubs.h"

// Image uploads straight into the GS as host-built GIF packets, and the waits
// for the GIF paths and the vertical blank.
namespace ps2_stubs {
namespace {

#pragma pack(push, 1)
struct GsLoadImage {
  uint16_t x;
  uint16_t y;
  uint16_t w;
  uint16_t h;
  uint16_t dbp;
  uint8_t dbw;
  uint8_t dpsm;
};
#pragma pack(pop)
static_assert(sizeof(GsLoadImage) == 12);

// The GIF tag's loop count has 15 bits, so this is the largest single IMAGE packet.
constexpr uint32_t kMaxImageChunkQuadwords = 0x7FFF;
constexpr uint32_t kVif1Chcr = 0x10009000;
constexpr uint32_t kGifChcr = 0x1000A000;
constexpr uint32_t kVif1Stat = 0x10003C00;
constexpr uint32_t kGifStat = 0x10003020;
constexpr uint32_t kChcrStart = 0x100;
constexpr uint32_t kVif1BusyMask = 0x1F000003;
constexpr uint32_t kGifActivePathMask = 0xC00;
constexpr uint32_t kSyncPathPollLimit = 0x1000000;

// Bytes of n pixels; 0xFFFFFFFF where the count cannot be formed.
uint32_t gsPsmRowBytes(uint32_t psm, uint32_t n) {
  switch (psm) {
    case 0x02:
    case 0x0A: return static_cast<int32_t>(n) < 0 ? 0xFFFFFFFFu : 2 * n;
    case 0x13: return n;
    // Two pixels share a byte, rounded up: 5 pixels take 3 bytes.
    case 0x14: return static_cast<uint32_t>((static_cast<uint64_t>(n) + 1) / 2);
    default: return n >= 0x40000000u ? 0xFFFFFFFFu : 4 * n;
  }
}

uint32_t stackWord(uint8_t* rdram, R5900Context* ctx, uint32_t offset) {
  uint32_t word = 0;
  return tryReadGuestU32Direct(rdram, ctx->r[kRegSp].u32[0] + offset, word) ? word : 0;
}

// x, y, w, h, dbp, dbw, dpsm as the callers of the library pass them: in
// t0-t3, on the stack, or split between a1-a3 and t0/t1.
std::array<uint32_t, 7> fetchLoadImageArgs(uint8_t* rdram, R5900Context* ctx) {
  const uint32_t a1 = argU32(ctx, 1);
  const uint32_t a2 = argU32(ctx, 2);
  const uint32_t a3 = argU32(ctx, 3);
  // A width or height in t2 or t3 marks the register form, and the same test on the stack slots
  // marks the stack form. In both, dbp, dbw and dpsm come from a1 to a3.
  if (argU32(ctx, 6) != 0 || argU32(ctx, 7) != 0) {
    return {argU32(ctx, 4), argU32(ctx, 5), argU32(ctx, 6), argU32(ctx, 7), a1, a2, a3};
  }
  const uint32_t s16 = stackWord(rdram, ctx, 16);
  const uint32_t s20 = stackWord(rdram, ctx, 20);
  const uint32_t s24 = stackWord(rdram, ctx, 24);
  const uint32_t s28 = stackWord(rdram, ctx, 28);
  if (s24 != 0 || s28 != 0) return {s16, s20, s24, s28, a1, a2, a3};
  // Here a1 to a3 hold x, y and w, with h and dbp from the stack or else t0 and t1. dbw is left 0,
  // so bitbltbufFor derives the buffer width.
  return {a1, a2, a3, s16 != 0 ? s16 : argU32(ctx, 4), s20 != 0 ? s20 : argU32(ctx, 5), 0, 0};
}

uint64_t bitbltbufFor(const GsLoadImage& image) {
  uint32_t dbw = image.dbw & 0x3Fu;
  // A buffer width of 0 is worked out from the image: 100 pixels give 163 / 64 = 2 units of 64,
  // and an empty width still gives 1.
  if (image.dbw == 0) dbw = std::max<uint32_t>(1, (image.w + 63u) / 64u);
  const uint64_t psm = image.dpsm & 0x3Fu;
  return 1ull << 16 | psm << 24 | static_cast<uint64_t>(image.dbp & 0x3FFFu) << 32 |
         static_cast<uint64_t>(dbw & 0x3Fu) << 48 | psm << 56;
}

void sendTransferRegisters(GS& gs, const GsLoadImage& image) {
  const uint64_t packet[10] = {
      0x1000000000008004ull,
      0xE,
      bitbltbufFor(image),
      0x50,
      static_cast<uint64_t>(image.x & 0x7FFu) << 32 | static_cast<uint64_t>(image.y & 0x7FFu) << 48,
      0x51,
      image.w | static_cast<uint64_t>(image.h) << 32,
      0x52,
      0,
      0x53,
  };
  // The write to 0x53 starts the transfer, so it comes last, after buffer, position and size are
  // set.
  gs.processGifPacket(reinterpret_cast<const uint8_t*>(packet), sizeof(packet));
}

// IMAGE packets of at most 0x7FFF quadwords; only the last carries EOP. The
// bytes that fill up the last quadword are zero.
void sendImageData(GS& gs, const uint8_t* source, uint64_t total) {
  const uint64_t quadwords = (total + 15) / 16;
  std::vector<uint8_t> packet;
  for (uint64_t first = 0; first < quadwords; first += kMaxImageChunkQuadwords) {
    // 0x8000 quadwords go out as 0x7FFF without EOP and then 1 with it; a total of 0 sends
    // nothing.
    const uint64_t count = std::min<uint64_t>(quadwords - first, kMaxImageChunkQuadwords);
    const bool last = first + count == quadwords;
    packet.assign(16 + 16 * count, 0);
    const uint64_t tag = count | (last ? 1ull << 15 : 0) | 2ull << 58;
    std::memcpy(packet.data(), &tag, sizeof(tag));
    // Limits the copy to the bytes left, so the source is not read past its end: 20 bytes occupy 2
    // quadwords, yet only 20 are copied.
    const uint64_t bytes = std::min<uint64_t>(16 * count, total - 16 * first);
    std::memcpy(packet.data() + 16, source + 16 * first, bytes);
    gs.processGifPacket(packet.data(), static_cast<uint32_t>(packet.size()));
  }
}

bool chcrStarted(PS2Memory& memory, uint32_t address) {
  return (memory.readHardwareRegister(address) & kChcrStart) != 0;
}

// Takes one reading without waiting; both DMA channels running and nothing else gives 1 | 2 = 3.
uint32_t gifPathBusyBits(PS2Memory& memory) {
  uint32_t bits = 0;
  if (chcrStarted(memory, kVif1Chcr)) bits |= 1u;
  if (chcrStarted(memory, kGifChcr)) bits |= 2u;
  if ((memory.readHardwareRegister(kVif1Stat) & kVif1BusyMask) != 0) bits |= 4u;
  if ((memory.readHardwareRegister(kGifStat) & kGifActivePathMask) != 0) bits |= 16u;
  return bits;
}

// Waits for each condition in turn on one shared poll budget; false once it is spent.
bool waitForGifPaths(PS2Memory& memory) {
  uint32_t polls = 0;
  const auto waitWhile = [&polls](auto busy) {
    while (busy()) {
      if (++polls > kSyncPathPollLimit) return false;
    }
    return true;
  };
  return waitWhile([&] { return chcrStarted(memory, kVif1Chcr); }) &&
         waitWhile([&] { return chcrStarted(memory, kGifChcr); }) &&
         waitWhile([&] { return (memory.readHardwareRegister(kVif1Stat) & kVif1BusyMask) != 0; }) &&
         waitWhile([&] { return (memory.readHardwareRegister(kGifStat) & kGifActivePathMask) != 0; });
}

}  // namespace

void sceGsSetDefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const std::array<uint32_t, 7> p = fetchLoadImageArgs(rdram, ctx);
  const GsLoadImage image{static_cast<uint16_t>(p[0]), static_cast<uint16_t>(p[1]), static_cast<uint16_t>(p[2]),
                          static_cast<uint16_t>(p[3]), static_cast<uint16_t>(p[4]), static_cast<uint8_t>(p[5]),
                          static_cast<uint8_t>(p[6])};
  if (uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(image))) std::memcpy(host, &image, sizeof(image));
  setResultS32(ctx, 0);
}

// The whole image must lie in the region its source address lands in; one
// that runs past it is refused before anything reaches the GS.
void sceGsExecLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Failure is stored first so that each early return reports it; only the end of the function
  // replaces it with 0.
  setResultS32(ctx, -1);
  if (runtime == nullptr || !runtime->syncCoreSubsystems() || rdram == nullptr) return;
  const uint8_t* record = guestBytes(rdram, argU32(ctx, 0), sizeof(GsLoadImage));
  if (record == nullptr) return;
  GsLoadImage image{};
  std::memcpy(&image, record, sizeof(image));
  const uint32_t rowBytes = gsPsmRowBytes(image.dpsm, image.w);
  if (rowBytes == 0) return;
  const uint64_t total = static_cast<uint64_t>(rowBytes) * image.h;
  // Asking for at least 1 byte means an image of height 0 still needs an address that resolves.
  // The total is 64-bit because 0xFFFF rows of 0x3FFFC bytes exceed 32 bits.
  const uint8_t* source = resolveGuestPointer(rdram, argU32(ctx, 1), std::max<uint64_t>(total, 1));
  if (source == nullptr) return;
  // Pending transfers are processed before the image, which keeps the guest's order.
  runtime->memory.processPendingDma();
  sendTransferRegisters(runtime->gs, image);
  sendImageData(runtime->gs, source, total);
  setResultS32(ctx, 0);
}

void sceGsSyncPath(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime == nullptr) {
    setResultS32(ctx, 0);
    return;
  }
  PS2Memory& memory = runtime->memory;
  // A nonzero mode only reports the busy bits; mode 0 processes pending DMA first and then waits,
  // returning -1 when the poll budget runs out.
  if (argU32(ctx, 0) != 0) {
    setResultU32(ctx, gifPathBusyBits(memory));
    return;
  }
  memory.processPendingDma();
  setResultS32(ctx, waitForGifPaths(memory) ? 0 : -1);
}

void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The mode bytes start at 0, so the display counts as not interlaced until they are set.
  const bool interlaced = gsStubGParam()[kGParamInterlace] != 0;
  ps2_syscalls::waitNextVsync(rdram, ctx, runtime, interlaced ? -1 : 1);
}

void sceGsSyncVCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  if (scheduler == nullptr) {
    setResultS32(ctx, 0);
    return;
  }
  scheduler->enterKernelCall(ctx, rdram);
  // Register 28 is the guest's global pointer, passed along with the callback address because
  // guest code reaches its global data through it.
  setResultU32(ctx, scheduler->setVsyncCallback(argU32(ctx, 0), ctx->r[28].u32[0]));
}

}  // namespace ps2_stubs
