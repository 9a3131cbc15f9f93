/*
 * Builds VIF1 DMA chains directly in guest memory. The calls wrap the record address from a0 in a
 * PacketAccess, write at the record's current position and advance it through vif1PkSetCurrent,
 * which also refreshes the open DMA tag. Cnt and End close the previous tag before opening their
 * own, while Ref and Terminate leave none open. No state is kept on the host, so a record must be
 * set up by sceVif1PkInit before anything is appended, and an open GIF tag must be closed for its
 * loop count to be filled in.
 */
#include <cstdint>

#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "stubs/ps2_stubs.h"

// The VIF1 packet builders. The packet record {current, base, open DMA tag,
// open GIF tag} lives in guest memory; every step keeps the open DMA tag's
// QWC equal to the whole quadwords written behind it.
namespace ps2_stubs {
namespace {

constexpr uint32_t kCurrentField = 0;
constexpr uint32_t kBaseField = 4;
constexpr uint32_t kOpenDmaTagField = 8;
constexpr uint32_t kOpenGifTagField = 12;

constexpr uint32_t kDmaTagCnt = 0x10000000;
constexpr uint32_t kDmaTagRef = 0x30000000;
constexpr uint32_t kDmaTagEnd = 0x70000000;

// Holds the guest address of the record, not a copy of it, so fields are read afresh from guest
// memory. Reads report failure through their result; writes report nothing.
struct PacketAccess {
  uint8_t* rdram;
  PS2Runtime* runtime;
  uint32_t packet;

  bool read(uint32_t address, uint32_t& out) const { return readGuestU32(rdram, runtime, address, out); }
  void write(uint32_t address, uint32_t value) const { writeGuestBytes(rdram, runtime, address, &value, 4); }
  void write64(uint32_t address, uint64_t value) const { writeGuestBytes(rdram, runtime, address, &value, 8); }
  bool field(uint32_t offset, uint32_t& out) const { return read(packet + offset, out); }
  void setField(uint32_t offset, uint32_t value) const { write(packet + offset, value); }
};

PacketAccess packetOf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  return PacketAccess{rdram, runtime, argU32(ctx, 0)};
}

// Moves the write position and puts the number of quadwords behind the open tag into its low 16
// bits, keeping the upper half with the tag ID. The tag itself is not counted: a tag at 0x1000
// with current at 0x1040 gives (64 >> 4) - 1 = 3.
void vif1PkSetCurrent(const PacketAccess& p, uint32_t value) {
  p.setField(kCurrentField, value);
  uint32_t current = 0;
  uint32_t tag = 0;
  if (!p.field(kCurrentField, current) || !p.field(kOpenDmaTagField, tag)) return;
  // Without an open tag there is nothing to update, and a tag at or beyond current would make the
  // distance zero or wrap it.
  if (tag == 0 || tag >= current) return;
  uint32_t word = 0;
  if (!p.read(tag, word)) return;
  const uint32_t distance = current - tag;
  // Below 16 the subtraction of 1 would wrap. A partial quadword is not counted: a distance of 40
  // gives 1.
  const uint32_t qwc = distance < 16 ? 0 : (distance >> 4) - 1;
  p.write(tag, (word & 0xFFFF0000u) | (qwc & 0xFFFFu));
}

// Zero words up to the next quadword boundary.
uint32_t padToQuadword(const PacketAccess& p, uint32_t current) {
  while ((current & 0xCu) != 0) {
    p.write(current, 0);
    current += 4;
  }
  return current;
}

// Pads, fixes the open tag's final QWC and closes it; 0 when current cannot be read.
uint32_t vif1PkCloseDmaTag(const PacketAccess& p) {
  uint32_t current = 0;
  if (!p.field(kCurrentField, current)) return 0;
  current = padToQuadword(p, current);
  // This must come before the field is cleared, because vif1PkSetCurrent finds the tag through
  // that field.
  vif1PkSetCurrent(p, current);
  p.setField(kOpenDmaTagField, 0);
  return current;
}

struct DmaTagWords {
  uint32_t tag;
  uint32_t address;
  uint32_t vifCode0;
  uint32_t vifCode1;
};

void writeDmaTag(const PacketAccess& p, uint32_t at, const DmaTagWords& words) {
  p.write(at, words.tag);
  p.write(at + 4, words.address);
  p.write(at + 8, words.vifCode0);
  p.write(at + 12, words.vifCode1);
}

// CNT and END tags count the data that follows them.
void openCountedDmaTag(const PacketAccess& p, R5900Context* ctx, uint32_t id) {
  const uint32_t at = vif1PkCloseDmaTag(p);
  p.setField(kOpenDmaTagField, at);
  writeDmaTag(p, at, {argU32(ctx, 3) | id, 0, argU32(ctx, 1), argU32(ctx, 2)});
  // The tag is already registered as open, so this step sets its QWC to (16 >> 4) - 1 = 0,
  // replacing any low 16 bits that a3 brought in.
  vif1PkSetCurrent(p, at + 16);
}

uint32_t vif1PkResetImpl(const PacketAccess& p) {
  uint32_t base = 0;
  if (!p.field(kBaseField, base)) return 0;
  const uint32_t record[4] = {base, base, 0, 0};
  writeGuestBytes(p.rdram, p.runtime, p.packet, record, sizeof(record));
  return base;
}

void vif1PkOpenGifTagAt(const PacketAccess& p, uint32_t fieldOffset, const GuestQuadword& tag) {
  uint32_t current = 0;
  if (!p.field(kCurrentField, current)) return;
  writeGuestBytes(p.rdram, p.runtime, current, tag.u8, sizeof(tag.u8));
  vif1PkSetCurrent(p, current + 16);
  p.setField(fieldOffset, current);
}

// The GIF tag's NLOOP from the 64-bit words written behind it.
uint32_t gifTagLoopCount(uint32_t tagHigh, uint32_t wordsWritten) {
  const uint32_t flg = (tagHigh >> 26) & 3u;
  // REGLIST data (FLG 1) takes one 64-bit word per register, the other formats count in quadwords.
  // PACKED data with 3 registers and 12 words makes 6 quadwords and so 2 loops; an incomplete last
  // loop is rounded up.
  uint32_t count = flg == 1 ? wordsWritten : wordsWritten >> 1;
  if (flg <= 1) {
    uint32_t nreg = tagHigh >> 28;
    // An NREG field of 0 stands for 16 registers.
    if (nreg == 0) nreg = 16;
    count = (count + nreg - 1) / nreg;
  }
  return count;
}

void vif1PkCloseGifTagAt(const PacketAccess& p, uint32_t fieldOffset) {
  uint32_t tag = 0;
  uint32_t current = 0;
  if (!p.field(fieldOffset, tag) || !p.field(kCurrentField, current) || tag == 0) return;
  uint32_t low = 0;
  uint32_t high = 0;
  if (!p.read(tag, low) || !p.read(tag + 4, high)) return;
  // The two words taken off are the tag itself: a tag at 0x100 with current at 0x140 gives 8 - 2 =
  // 6.
  const uint32_t wordsWritten = ((current - tag) >> 3) - 2;
  p.setField(fieldOffset, 0);
  // The count is added to the tag word, not put in place of NLOOP, so it comes out exact only if
  // the tag was opened with NLOOP 0.
  const uint64_t tagWord = ((static_cast<uint64_t>(high) << 32) | low) + gifTagLoopCount(high, wordsWritten);
  p.write64(tag, tagWord);
  // Padding follows the count, so its zero words do not enter NLOOP but do enter the DMA tag's
  // QWC.
  vif1PkSetCurrent(p, padToQuadword(p, current));
}

uint32_t vif1PkReserveImpl(const PacketAccess& p, uint32_t words) {
  uint32_t current = 0;
  if (!p.field(kCurrentField, current)) return 0;
  // The reserved space counts towards the open tag's QWC at once, before the caller has filled it;
  // the size is in 32-bit words.
  vif1PkSetCurrent(p, current + 4 * words);
  return current;
}

}  // namespace

void sceVif1PkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t buffer = argU32(ctx, 1);
  const uint32_t record[4] = {buffer, buffer, 0, 0};
  writeGuestBytes(rdram, runtime, argU32(ctx, 0), record, sizeof(record));
}

void sceVif1PkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultU32(ctx, vif1PkResetImpl(packetOf(rdram, ctx, runtime)));
}

void sceVif1PkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const PacketAccess p = packetOf(rdram, ctx, runtime);
  uint32_t current = 0;
  if (!p.field(kCurrentField, current)) return;
  p.write64(current, argU64(ctx, 2));
  p.write64(current + 8, argU32(ctx, 1));
  vif1PkSetCurrent(p, current + 16);
}

void sceVif1PkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  openCountedDmaTag(packetOf(rdram, ctx, runtime), ctx, kDmaTagCnt);
}

void sceVif1PkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  openCountedDmaTag(packetOf(rdram, ctx, runtime), ctx, kDmaTagEnd);
}

// A REF tag carries its own QWC and never becomes the open tag.
void sceVif1PkRef(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const PacketAccess p = packetOf(rdram, ctx, runtime);
  const uint32_t at = vif1PkCloseDmaTag(p);
  // The mask clears address bits 29 and 30, so 0x20100000 becomes 0x00100000.
  writeDmaTag(p, at,
              {argU32(ctx, 5) | argU32(ctx, 2) | kDmaTagRef, argU32(ctx, 1) & 0x9FFFFFFFu, argU32(ctx, 3),
               argU32(ctx, 4)});
  vif1PkSetCurrent(p, at + 16);
}

void sceVif1PkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // A GIF tag is 16 bytes long, so the full 128-bit register a1 is taken.
  vif1PkOpenGifTagAt(packetOf(rdram, ctx, runtime), kOpenGifTagField, ctx->r[kRegA0 + 1]);
}

void sceVif1PkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  vif1PkCloseGifTagAt(packetOf(rdram, ctx, runtime), kOpenGifTagField);
}

void sceVif1PkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultU32(ctx, vif1PkReserveImpl(packetOf(rdram, ctx, runtime), argU32(ctx, 1)));
}

void sceVif1PkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultU32(ctx, vif1PkCloseDmaTag(packetOf(rdram, ctx, runtime)));
}

}  // namespace ps2_stubs
