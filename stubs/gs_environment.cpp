/*
 * Turns video settings into GS register values, stores them in guest records and later loads such
 * records into the emulated GS. sceGsResetGraph keeps the video mode in four shared bytes;
 * sceGsSetDefDBuff builds smode2 from them, so the reset has to come first for the record to carry
 * the chosen mode. The SetDef handlers only fill guest memory, while the Put and Swap handlers
 * copy a record to the host and write registers once the runtime has synchronised. The mode bytes
 * are mirrored to the scratchpad, where the z buffer placement reads them.
 */
#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/env_flags.h"
#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/ps2_runtime.h"
#include "stubs/gs_stub_gparam.h"
#include "stubs/ps2_stubs.h"

// The GS environment records: display environments go straight into the
// privileged register block, draw environments through the GS register path,
// and the double-buffer record holds two of each plus optional clear packets.
namespace ps2_stubs {
namespace {

// The same spot seen two ways, as a host offset into the scratchpad and as the guest address
// sceGsGetGParam returns. The two must move together.
constexpr uint32_t kGParamScratchpadOffset = 0x100;
constexpr uint32_t kGParamGuestAddress = 0x70000100;
constexpr uint32_t kStateVersion = 1;

// GS register numbers for the reg half of an A+D pair. Those ending in 1 belong to the first
// drawing context; buildGsClearPacket adds the context index to reach the other TEST register.
constexpr uint8_t kRegPrim = 0x00;
constexpr uint8_t kRegRgbaq = 0x01;
constexpr uint8_t kRegXyz2 = 0x05;
constexpr uint8_t kRegXyOffset1 = 0x18;
constexpr uint8_t kRegPrModeCont = 0x1A;
constexpr uint8_t kRegScissor1 = 0x40;
constexpr uint8_t kRegDthe = 0x45;
constexpr uint8_t kRegColClamp = 0x46;
constexpr uint8_t kRegTest1 = 0x47;
constexpr uint8_t kRegFrame1 = 0x4C;
constexpr uint8_t kRegZbuf1 = 0x4E;

struct GsDispEnv {
  uint64_t pmode;
  uint64_t smode2;
  uint64_t dispfb;
  uint64_t display;
  uint64_t bgcolor;
};
static_assert(sizeof(GsDispEnv) == 40);

struct AdPair {
  uint64_t data;
  uint64_t reg;
};

using GsDrawEnv = std::array<AdPair, 8>;
using GsClearPacket = std::array<AdPair, 6>;

struct GifTag {
  uint64_t low;
  uint64_t high;
};

// Each tag is followed directly by its draw pairs and then its clear pairs, so one tag can count 8
// pairs or all 14. A field placed between them would break that run.
struct GsDBuff {
  GsDispEnv disp[2];
  GifTag tag0;
  GsDrawEnv draw0;
  GsClearPacket clear0;
  GifTag tag1;
  GsDrawEnv draw1;
  GsClearPacket clear1;
};
static_assert(sizeof(GsDBuff) == 560);
static_assert(offsetof(GsDBuff, draw0) == 96 && offsetof(GsDBuff, tag1) == 320 && offsetof(GsDBuff, clear1) == 464);

struct DrawEnvSettings {
  int32_t w;
  int32_t h;
  uint32_t fbp;
  uint32_t fbw;
  uint32_t psm;
  uint32_t zbp;
  uint32_t zpsm;
  uint32_t ztest;
  uint32_t dthe;
};

// Puts the depth test method at bit 17 with enable bit 16 set. Method 0 would reject every pixel
// on the GS, so it becomes 0x30000, always pass; 2 gives 0x10000 | 0x40000 = 0x50000.
uint64_t testRegisterValue(uint32_t ztest) {
  const uint32_t method = ztest & 3u;
  return method != 0 ? 0x10000u | method << 17 : 0x30000u;
}

// The 16-bit drawing offset that centres a side of the given size.
uint64_t centredOffset(int32_t size) { return static_cast<uint16_t>(2048 - (size >> 1)); }

GsDrawEnv buildGsDrawEnv(const DrawEnvSettings& s) {
  // Ztest 0 means no depth use: the test passes every pixel and this mask stops depth writes. For
  // 640 by 448 the offsets are 1728 and 1824, stored with four fraction bits as 0x6C00 and 0x7200.
  const uint64_t zmask = (s.ztest & 3u) == 0 ? 1 : 0;
  return GsDrawEnv{{
      {(s.fbp & 0x1FFu) | (s.fbw & 0x3Fu) << 16 | static_cast<uint64_t>(s.psm & 0x3Fu) << 24, kRegFrame1},
      {(s.zbp & 0x1FFu) | static_cast<uint64_t>(s.zpsm & 0xFu) << 24 | zmask << 32, kRegZbuf1},
      {((centredOffset(s.w) << 4) & 0xFFFF) | ((centredOffset(s.h) << 4) & 0xFFFF) << 32, kRegXyOffset1},
      {static_cast<uint64_t>((s.w - 1) & 0x7FF) << 16 | static_cast<uint64_t>((s.h - 1) & 0x7FF) << 48, kRegScissor1},
      {1, kRegPrModeCont},
      {1, kRegColClamp},
      {s.dthe & 0xFFu, kRegDthe},
      {testRegisterValue(s.ztest), kRegTest1},
  }};
}

GsClearPacket buildGsClearPacket(int32_t w, int32_t h, uint32_t rgba, uint32_t ztest, uint32_t context) {
  // Starts at the same centred corner as the drawing offset, so the sprite covers the frame.
  // Adding the full size for the far corner keeps odd widths whole: 641 spans 1728 to 2369.
  const int32_t x0 = 2048 - (w >> 1);
  const int32_t y0 = 2048 - (h >> 1);
  const auto xy = [](int32_t x, int32_t y) {
    return (static_cast<uint64_t>(x << 4) & 0xFFFF) | (static_cast<uint64_t>(y << 4) & 0xFFFF) << 16;
  };
  // This register is written twice: always pass before the sprite, so old depth values cannot
  // reject it, then the caller's own test after it.
  const uint64_t test = kRegTest1 + context;
  return GsClearPacket{{
      {0x30000, test},
      {6u | context << 9, kRegPrim},
      {rgba, kRegRgbaq},
      {xy(x0, y0), kRegXyz2},
      {xy(x0 + w, y0 + h), kRegXyz2},
      {testRegisterValue(ztest), test},
  }};
}

uint32_t stackWord(uint8_t* rdram, R5900Context* ctx, uint32_t offset) {
  uint32_t word = 0;
  return tryReadGuestU32Direct(rdram, ctx->r[kRegSp].u32[0] + offset, word) ? word : 0;
}

// Callers pass arguments beyond a3 in t0-t2 or push them on the stack.
template <size_t N>
std::array<uint32_t, N> fetchExtraArgs(uint8_t* rdram, R5900Context* ctx) {
  std::array<uint32_t, N> registers{};
  std::array<uint32_t, N> stack{};
  bool registersUsed = false;
  bool stackUsed = false;
  for (size_t i = 0; i < N; ++i) {
    registers[i] = argU32(ctx, 4 + static_cast<uint32_t>(i));
    stack[i] = stackWord(rdram, ctx, 16 + 4 * static_cast<uint32_t>(i));
    registersUsed = registersUsed || registers[i] != 0;
    stackUsed = stackUsed || stack[i] != 0;
  }
  // One source is taken whole, never a mix. A nonzero register wins, so t0 = 0 and t1 = 2 yield
  // {0, 2} whatever the stack holds; the stack counts only when the registers are all 0.
  return registersUsed || !stackUsed ? registers : stack;
}

std::array<uint32_t, 2> fetchExtraArgs2(uint8_t* rdram, R5900Context* ctx) { return fetchExtraArgs<2>(rdram, ctx); }
std::array<uint32_t, 3> fetchExtraArgs3(uint8_t* rdram, R5900Context* ctx) { return fetchExtraArgs<3>(rdram, ctx); }

// Pages of the frame before the z buffer: one frame when the guest set up a
// single-buffered interlaced mode, two otherwise.
int32_t zBufferPageOffset(PS2Runtime* runtime, uint32_t psm, uint32_t w, uint32_t h) {
  const int32_t width = static_cast<int16_t>(w);
  const int32_t height = static_cast<int16_t>(h);
  // A page is 64 pixels wide and 32 lines high, or 64 lines when psm bit 1 marks a 16-bit format.
  // 640 by 448 takes 10 x 14 = 140 pages in 32-bit and 10 x 7 = 70 in 16-bit.
  const int32_t pageColumns = (width + 63) / 64;
  const int32_t pageRows = (psm & 2u) != 0 ? (height + 63) / 64 : (height + 31) / 32;
  const int32_t pages = pageColumns * pageRows;
  bool single = false;
  if (runtime != nullptr && runtime->memory.scratchpad() != nullptr) {
    uint64_t word = 0;
    // Reads the guest-visible copy, so a mode the guest wrote there itself counts. The mask
    // ignores bytes 2 and 3; bytes 4 and 5 must be 0 and lie past the four that
    // copyGParamToScratchpad writes.
    std::memcpy(&word, runtime->memory.scratchpad() + kGParamScratchpadOffset, sizeof(word));
    single = (word & 0xFFFF0000FFFFull) == 1;
  }
  return static_cast<int16_t>(single ? pages : 2 * pages);
}

void copyGParamToScratchpad(PS2Runtime* runtime) {
  uint8_t* scratchpad = runtime->memory.scratchpad();
  if (scratchpad != nullptr) std::memcpy(scratchpad + kGParamScratchpadOffset, gsStubGParam().data(), 4);
}

void storeDisplayEnvironment(PS2Runtime* runtime, const GsDispEnv& env) {
  GSPrivilegedRegs& regs = runtime->memory.gsPrivileged;
  gsStorePrivileged(regs.pmode, env.pmode);
  gsStorePrivileged(regs.smode2, env.smode2);
  gsStorePrivileged(regs.dispfb1, env.dispfb);
  gsStorePrivileged(regs.dispfb2, env.dispfb);
  gsStorePrivileged(regs.display1, env.display);
  gsStorePrivileged(regs.display2, env.display);
  gsStorePrivileged(regs.bgcolor, env.bgcolor);
}

// Array order is kept, and the clear packet relies on it: test, primitive and colour must be set
// before the second XYZ2 draws the sprite.
template <size_t N>
void writePairs(PS2Runtime* runtime, const std::array<AdPair, N>& pairs) {
  for (const AdPair& pair : pairs) runtime->gs.writeRegisterLocked(static_cast<uint8_t>(pair.reg & 0xFF), pair.data);
}

bool verboseLogs() {
  static const bool enabled = envFlag("VORLANE_VERBOSE_LOGS");
  return enabled;
}

std::atomic<uint32_t> setDefDBuffCalls{0};

GsDispEnv doubleBufferDisplay(uint32_t psm, uint32_t w, uint32_t h, uint32_t fbw, uint32_t fbp) {
  const std::array<uint8_t, 4>& gparam = gsStubGParam();
  GsDispEnv env{};
  env.pmode = 0x8007;
  env.smode2 = static_cast<uint64_t>((gparam[kGParamFieldFrame] & 1u) << 1 | (gparam[kGParamInterlace] & 1u));
  // fbp is not masked here, so callers must keep it within 9 bits or it would spill into the width
  // field.
  env.dispfb = (psm & 0x1Fu) << 15 | (fbw & 0x3Fu) << 9 | fbp;
  env.display = static_cast<uint64_t>((h - 1) & 0x7FFu) << 44 | static_cast<uint64_t>((w - 1) & 0xFFFu) << 32 | 0x2027C;
  return env;
}

}  // namespace

std::array<uint8_t, 4>& gsStubGParam() {
  static std::array<uint8_t, 4> bytes{};
  return bytes;
}

void sceGsResetGraph(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (argU32(ctx, 0) != 0) {
    setResultS32(ctx, 0);
    return;
  }
  // Synchronising before the mode bytes change means a failure leaves the old mode in place.
  // Without a runtime the bytes are still stored.
  if (runtime != nullptr && !runtime->syncCoreSubsystems()) {
    setResultS32(ctx, -1);
    return;
  }
  std::array<uint8_t, 4>& gparam = gsStubGParam();
  gparam[kGParamInterlace] = argU32(ctx, 1) & 1u;
  gparam[kGParamOutputMode] = static_cast<uint8_t>(argU32(ctx, 2));
  gparam[kGParamFieldFrame] = argU32(ctx, 3) & 1u;
  setResultS32(ctx, 0);
  if (runtime == nullptr) return;
  copyGParamToScratchpad(runtime);
  GSPrivilegedRegs& regs = runtime->memory.gsPrivileged;
  gsStorePrivileged(regs.pmode, 0x8005);
  gsStorePrivileged(regs.smode2, (argU32(ctx, 3) & 1u) << 1 | (argU32(ctx, 1) & 1u));
  runtime->memory.processPendingDma();
  // 640x448 in PSMCT32 at page 0 on both read circuits, black background.
  static constexpr uint64_t kDisplayPacket[12] = {
      0x1000000000008005ull, 0xE, 0x1400, 0x59, 0x001BF27F00000000ull, 0x5A, 0x1400, 0x5B, 0x001BF27F00000000ull,
      0x5C, 0, 0x5F};
  // The 5 in the tag counts the pairs after it. 0x1400 is the buffer width 640 / 64 = 10 at bit 9,
  // and 0x001BF27F holds 447 and 639.
  runtime->gs.processGifPacket(reinterpret_cast<const uint8_t*>(kDisplayPacket), sizeof(kDisplayPacket));
}

void sceGsGetGParam(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime == nullptr || runtime->memory.scratchpad() == nullptr) {
    setResultS32(ctx, 0);
    return;
  }
  copyGParamToScratchpad(runtime);
  setResultU32(ctx, kGParamGuestAddress);
}

void gsZBufferPageOffset(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setResultS32(ctx, zBufferPageOffset(runtime, argU32(ctx, 0), argU32(ctx, 2), argU32(ctx, 3)));
}

void sceGsSetDefDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const auto [dx, dy] = fetchExtraArgs2(rdram, ctx);
  const uint32_t w = argU32(ctx, 2) != 0 ? argU32(ctx, 2) : 640;
  const uint32_t h = argU32(ctx, 3) != 0 ? argU32(ctx, 3) : 448;
  // Rounding up to a multiple of 64 leaves width / 64 at bit 6, and the shift by 3 moves it to bit
  // 9 and psm to bit 15: 650 rounds to 704 and gives 0x1600.
  const uint64_t dispfb = static_cast<uint64_t>(((w + 63) & 0xFC0u) | (argU32(ctx, 1) & 0x1Fu) << 12) << 3;
  const uint64_t display = (dx & 0xFFFu) | (dy & 0x7FFu) << 12 | static_cast<uint64_t>((w - 1) & 0xFFFu) << 32 |
                           static_cast<uint64_t>((h - 1) & 0x7FFu) << 44;
  if (uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(GsDispEnv))) {
    // Just these two fields are written; pmode, smode2 and bgcolor keep what the guest's record
    // already held.
    std::memcpy(host + offsetof(GsDispEnv, dispfb), &dispfb, 8);
    std::memcpy(host + offsetof(GsDispEnv, display), &display, 8);
  }
  setResultS32(ctx, 0);
}

void sceGsSetDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const auto [ztest, zpsm] = fetchExtraArgs2(rdram, ctx);
  const uint32_t psm = argU32(ctx, 1);
  int32_t w = static_cast<int16_t>(argU32(ctx, 2));
  int32_t h = static_cast<int16_t>(argU32(ctx, 3));
  // Sizes count as signed 16-bit, so 0x8000 is negative and takes the default just as 0 does.
  if (w <= 0) w = 640;
  if (h <= 0) h = 448;
  const int32_t zbp = zBufferPageOffset(runtime, psm, argU32(ctx, 2), argU32(ctx, 3));
  const GsDrawEnv env = buildGsDrawEnv({w, h, 0, static_cast<uint32_t>((w + 63) >> 6) & 0x3Fu, psm & 0xFu,
                                        static_cast<uint32_t>(zbp), zpsm & 0xFu, ztest & 3u, (psm >> 1) & 1u});
  if (uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(env))) std::memcpy(host, &env, sizeof(env));
  setResultS32(ctx, 8);
}

void sceGsSetDefDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t call = setDefDBuffCalls.fetch_add(1) + 1;
  const bool verbose = verboseLogs();
  const auto [ztest, zpsm, clear] = fetchExtraArgs3(rdram, ctx);
  const uint32_t out = argU32(ctx, 0);
  const uint32_t psm = argU32(ctx, 1);
  if (verbose) {
    std::fprintf(stderr,
                 "[sceGsSetDefDBuff] env=%08x psm=%u w=%u h=%u ztest=%u zpsm=%u clear=%u t0=%08x t1=%08x t2=%08x\n",
                 out, psm, argU32(ctx, 2), argU32(ctx, 3), ztest, zpsm, clear, argU32(ctx, 4), argU32(ctx, 5),
                 argU32(ctx, 6));
    std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=after-entry-log\n", call);
  }
  const uint32_t w = argU32(ctx, 2) != 0 ? argU32(ctx, 2) : 640;
  const uint32_t h = argU32(ctx, 3) != 0 ? argU32(ctx, 3) : 448;
  uint32_t fbw = (w + 63) >> 6;
  // A width of 0 was replaced above, so this catches widths near 2^32 where adding 63 wraps:
  // 0xFFFFFFFF + 63 gives 62, and 62 >> 6 is 0.
  if (fbw == 0) fbw = 1;
  const uint32_t framePages = fbw * ((psm & 2u) != 0 ? (h + 63) >> 6 : (h + 31) >> 5);
  if (verbose) std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=before-zbuf\n", call);
  const uint32_t zbp = static_cast<uint32_t>(zBufferPageOffset(runtime, psm, argU32(ctx, 2), argU32(ctx, 3)));
  if (verbose) std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=after-zbuf zbuf=0x%08x\n", call, zbp);

  GsDBuff record{};
  // Each half shows the frame the other half draws. With 140 pages per frame, half 0 displays page
  // 140 while draw0 renders to page 0, and half 1 does the reverse.
  record.disp[0] = doubleBufferDisplay(psm, w, h, fbw, framePages & 0x1FFu);
  record.disp[1] = doubleBufferDisplay(psm, w, h, fbw, 0);
  // Counts 8 draw pairs, plus 6 clear pairs when asked. In the tag, bit 15 ends the packet, bit 60
  // sets one register per loop and 0xE selects A+D.
  const uint64_t loops = clear != 0 ? 14 : 8;
  record.tag0 = GifTag{loops | 1ull << 15 | 1ull << 60, 0xE};
  record.tag1 = record.tag0;
  const int32_t width = static_cast<int32_t>(w);
  const int32_t height = static_cast<int32_t>(h);
  record.draw0 = buildGsDrawEnv({width, height, 0, fbw, psm, zbp, zpsm, ztest, 0});
  record.draw1 = buildGsDrawEnv({width, height, framePages, fbw, psm, zbp, zpsm, ztest, 0});
  // Without a clear these pairs stay zero from the initialiser, which sceGsSwapDBuff takes as no
  // clear. The colour starts as 0, and a guest can change it in its record.
  if (clear != 0) {
    record.clear0 = buildGsClearPacket(width, height, 0, ztest, 0);
    record.clear1 = record.clear0;
  }

  if (verbose) std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=before-write env=0x%08x\n", call, out);
  uint8_t* host = guestBytes(rdram, out, sizeof(record));
  if (host == nullptr) {
    if (verbose) std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=write-failed\n", call);
    setResultS32(ctx, -1);
    return;
  }
  std::memcpy(host, &record, sizeof(record));
  if (verbose) {
    std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=after-write\n", call);
    std::fprintf(stderr, "[vorlane:boot102-dbuff] call=%u stage=return result=0\n", call);
  }
  setResultS32(ctx, 0);
}

// Only a record that cannot be read gives -1; a missing runtime or a failed sync skips the
// registers and still returns 0.
void sceGsPutDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(GsDispEnv));
  if (host == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  GsDispEnv env{};
  std::memcpy(&env, host, sizeof(env));
  if (runtime != nullptr && runtime->syncCoreSubsystems()) storeDisplayEnvironment(runtime, env);
  setResultS32(ctx, 0);
}

void sceGsPutDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(GsDrawEnv));
  if (host == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  GsDrawEnv env{};
  std::memcpy(&env, host, sizeof(env));
  if (runtime != nullptr && runtime->syncCoreSubsystems()) writePairs(runtime, env);
  setResultS32(ctx, 0);
}

void sceGsSwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(GsDBuff));
  if (runtime == nullptr || host == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  GsDBuff record{};
  std::memcpy(&record, host, sizeof(record));
  const uint32_t half = argU32(ctx, 1) & 1u;
  const GsDrawEnv& draw = half == 0 ? record.draw0 : record.draw1;
  const GsClearPacket& clear = half == 0 ? record.clear0 : record.clear1;
  if (runtime->syncCoreSubsystems()) storeDisplayEnvironment(runtime, record.disp[half]);
  if (runtime->syncCoreSubsystems()) writePairs(runtime, draw);
  // A clear packet is recognised by the register numbers buildGsClearPacket puts in slots 2 to 4,
  // not by the loop count in the tag.
  const bool clearPresent = clear[2].reg == kRegRgbaq && clear[3].reg == kRegXyz2 && clear[4].reg == kRegXyz2;
  if (clearPresent) {
    // The fill must stay after the draw pairs, which set this half's frame. The colour is the low
    // 32 bits of the RGBAQ pair.
    runtime->gs.fillContextFrame(0, static_cast<uint32_t>(clear[2].data));
    if (runtime->syncCoreSubsystems()) writePairs(runtime, clear);
  }
  // Returns the half to pass next time: 0 gives 1 and 1 gives 0.
  setResultU32(ctx, half ^ 1u);
}

void saveGsStubState(std::vector<uint8_t>& out) {
  const uint32_t version = kStateVersion;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&version);
  out.insert(out.end(), bytes, bytes + 4);
  out.insert(out.end(), gsStubGParam().begin(), gsStubGParam().end());
}

bool restoreGsStubState(const uint8_t* data, size_t size, size_t& offset) {
  // offset is compared first because size - offset would wrap to a huge value if offset were
  // larger.
  if (data == nullptr || offset > size || size - offset < 8) return false;
  uint32_t version = 0;
  std::memcpy(&version, data + offset, 4);
  if (version != kStateVersion) return false;
  std::memcpy(gsStubGParam().data(), data + offset + 4, 4);
  // Advances only on success, so a refused block leaves both offset and the mode bytes as they
  // were.
  offset += 8;
  return true;
}

}  // namespace ps2_stubs
