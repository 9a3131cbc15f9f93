/*
 * Applies GS register writes to the decoded register state in regs_, which later draws and
 * transfers read. A write arrives either as a register id with a 64-bit value or as a packed
 * 128-bit item. Packed items either update vertex inputs directly or turn into an ordinary
 * register write. Most writes just store fields, but vertex positions queue a vertex and kick it,
 * and CLUT, transfer and finish writes also call the backend if there is one. After the store, a
 * write may bump the state generation and add a debug history entry, so both follow the new value.
 */
#include <atomic>
#include <bit>
#include <cstring>

#include "gs/gs.h"
#include "gs/gs_fields.h"
#include "gs/gs_state_generation.h"

namespace {

// These are masks ORed into CSR, not bit positions: SIGNAL sets bit 0 and FINISH sets bit 1.
constexpr uint64_t kCsrSignal = 1;
constexpr uint64_t kCsrFinish = 2;

// Serves both PRIM and PRMODE. The type decoded from a PRMODE value is not used for drawing:
// whoever copies prmode into active puts prim's type back afterwards.
GSPrimAttributes decodeAttributes(uint64_t value) {
  GSPrimAttributes attributes;
  attributes.type = static_cast<uint8_t>(gsField(value, 0, 3));
  attributes.iip = static_cast<uint8_t>(gsField(value, 3, 1));
  attributes.tme = static_cast<uint8_t>(gsField(value, 4, 1));
  attributes.fge = static_cast<uint8_t>(gsField(value, 5, 1));
  attributes.abe = static_cast<uint8_t>(gsField(value, 6, 1));
  attributes.aa1 = static_cast<uint8_t>(gsField(value, 7, 1));
  attributes.fst = static_cast<uint8_t>(gsField(value, 8, 1));
  attributes.ctxt = static_cast<uint8_t>(gsField(value, 9, 1));
  attributes.fix = static_cast<uint8_t>(gsField(value, 10, 1));
  return attributes;
}

// The texture pointer and sizes are kept; TEX2 writes only the CLUT fields.
void decodeClutFields(GSTex0& tex0, uint64_t value) {
  tex0.psm = static_cast<uint8_t>(gsField(value, 20, 6));
  tex0.cbp = static_cast<uint32_t>(gsField(value, 37, 14));
  tex0.cpsm = static_cast<uint8_t>(gsField(value, 51, 4));
  tex0.csm = static_cast<uint8_t>(gsField(value, 55, 1));
  tex0.csa = static_cast<uint8_t>(gsField(value, 56, 5));
  tex0.cld = static_cast<uint8_t>(gsField(value, 61, 3));
}

// TH occupies bits 30-33 and so crosses the 32-bit halves, which is why the whole 64-bit value is
// passed around. The CLUT fields and PSM sit at the same bits in TEX0 and TEX2, so one helper
// decodes them for both.
void decodeTex0(GSTex0& tex0, uint64_t value) {
  tex0.tbp0 = static_cast<uint32_t>(gsField(value, 0, 14));
  tex0.tbw = static_cast<uint8_t>(gsField(value, 14, 6));
  tex0.tw = static_cast<uint8_t>(gsField(value, 26, 4));
  tex0.th = static_cast<uint8_t>(gsField(value, 30, 4));
  tex0.tcc = static_cast<uint8_t>(gsField(value, 34, 1));
  tex0.tfx = static_cast<uint8_t>(gsField(value, 35, 2));
  decodeClutFields(tex0, value);
}

GSFrame decodeFrame(uint64_t value) {
  GSFrame frame;
  frame.fbp = static_cast<uint32_t>(gsField(value, 0, 9));
  frame.fbw = static_cast<uint32_t>(gsField(value, 16, 6));
  frame.psm = static_cast<uint8_t>(gsField(value, 24, 6));
  frame.fbmsk = static_cast<uint32_t>(gsField(value, 32, 32));
  return frame;
}

// The register holds only the low four bits of the depth format; OR-ing in 0x30 restores the full
// code. A stored 0x1 becomes 0x31, and 0xA becomes 0x3A.
GSZbuf decodeZbuf(uint64_t value) {
  GSZbuf zbuf;
  zbuf.zbp = static_cast<uint32_t>(gsField(value, 0, 9));
  zbuf.psm = static_cast<uint8_t>(0x30 | gsField(value, 24, 4));
  zbuf.zmsk = static_cast<uint8_t>(gsField(value, 32, 1));
  return zbuf;
}

GSScissor decodeScissor(uint64_t value) {
  GSScissor scissor;
  scissor.scax0 = static_cast<uint16_t>(gsField(value, 0, 11));
  scissor.scax1 = static_cast<uint16_t>(gsField(value, 16, 11));
  scissor.scay0 = static_cast<uint16_t>(gsField(value, 32, 11));
  scissor.scay1 = static_cast<uint16_t>(gsField(value, 48, 11));
  return scissor;
}

void decodeBitbltbuf(GSTransferRegs& transfer, uint64_t value) {
  transfer.sbp = static_cast<uint32_t>(gsField(value, 0, 14));
  transfer.sbw = static_cast<uint8_t>(gsField(value, 16, 6));
  transfer.spsm = static_cast<uint8_t>(gsField(value, 24, 6));
  transfer.dbp = static_cast<uint32_t>(gsField(value, 32, 14));
  transfer.dbw = static_cast<uint8_t>(gsField(value, 48, 6));
  transfer.dpsm = static_cast<uint8_t>(gsField(value, 56, 6));
}

void decodeTrxpos(GSTransferRegs& transfer, uint64_t value) {
  transfer.ssax = static_cast<uint16_t>(gsField(value, 0, 11));
  transfer.ssay = static_cast<uint16_t>(gsField(value, 16, 11));
  transfer.dsax = static_cast<uint16_t>(gsField(value, 32, 11));
  transfer.dsay = static_cast<uint16_t>(gsField(value, 48, 11));
  transfer.dir = static_cast<uint8_t>(gsField(value, 59, 2));
}

// SIGNAL and LABEL: bits 0-31 the ID, bits 32-63 the mask of ID bits to take.
uint32_t maskedId(uint32_t current, uint64_t value) {
  // Only ID bits whose mask bit is set replace the current ones. With current 0x1234, ID 0x00FF
  // and mask 0x0F0F, 0x1030 is kept and 0x000F is taken, giving 0x103F. A zero mask leaves the ID
  // as it was.
  const uint32_t id = static_cast<uint32_t>(value);
  const uint32_t mask = static_cast<uint32_t>(value >> 32);
  return (current & ~mask) | (id & mask);
}

// Vertex and colour registers only feed vertices, never the decoded draw state.
bool changesDrawState(uint8_t id) {
  // The default is true, so a newly handled register bumps the generation unless it is listed
  // here. Listing one that does alter draw state would let that state change without a bump.
  switch (id) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:
    case 0x0A: case 0x0C: case 0x0D: case 0x54:
      return false;
    default:
      return true;
  }
}

// Maps a _1/_2 register pair to context index 0 or 1, for example 0x4D - 0x4C = 1. Nothing is
// range checked, so the caller's case labels must admit only firstId and firstId + 1.
int contextOf(uint8_t id, uint8_t firstId) { return id - firstId; }

// The registers whose writes the debug history shows.
bool isRecordedRegister(uint8_t id) {
  switch (id) {
    case 0x00: case 0x06: case 0x07: case 0x16: case 0x17: case 0x18: case 0x19: case 0x1C: case 0x3B:
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x47: case 0x48:
      return true;
    default:
      return id >= 0x4C && id <= 0x53;
  }
}

}  // namespace

// Holds stateMutex_ for the whole write, including backend calls and history. writeRegister does
// not take the lock itself.
void GS::writeRegisterLocked(uint8_t id, uint64_t value) {
  std::lock_guard lock(stateMutex_);
  writeRegister(id, value);
}

// Snapshots the current colour, texture coordinates and Q together with the given position, so
// later writes to those registers don't alter a queued vertex. It does not advance the queue
// count; callers run vertexKick right after it, and the slot must be filled by then.
void GS::writeVertex(uint16_t x, uint16_t y, double z, uint8_t fog) {
  const int32_t count = regs_.queuedVertexCount;
  // The queue is a ring of six slots: a count of 7 writes slot 1.
  GSVertex& vertex = regs_.queue[count >= 6 ? count % 6 : count];
  // Positions are 12.4 fixed point, so one unit is 1/16 pixel: 0x8008 becomes 2048.5. Every 16-bit
  // value converts to float exactly.
  vertex.x = static_cast<float>(x) * 0.0625f;
  vertex.y = static_cast<float>(y) * 0.0625f;
  vertex.z = z;
  vertex.r = regs_.r;
  vertex.g = regs_.g;
  vertex.b = regs_.b;
  vertex.a = regs_.a;
  vertex.q = regs_.q;
  vertex.s = regs_.s;
  vertex.t = regs_.t;
  vertex.u = regs_.u;
  vertex.v = regs_.v;
  vertex.fog = fog;
}

// An atomic OR keeps CSR bits that another thread changes at the same moment, which a plain read
// and write back could lose. privileged_ must not be null here; writeDisplayRegister checks it
// first.
void GS::setPrivilegedCsrBit(uint64_t bit) {
  std::atomic_ref<uint64_t>(privileged_->csr).fetch_or(bit, std::memory_order_acq_rel);
}

void GS::writeDisplayRegister(uint8_t id, uint64_t value) {
  if (privileged_ == nullptr) {
    return;
  }
  switch (id) {
    case 0x59: gsStorePrivileged(privileged_->dispfb1, value); break;
    case 0x5A: gsStorePrivileged(privileged_->display1, value); break;
    case 0x5B: gsStorePrivileged(privileged_->dispfb2, value); break;
    case 0x5C: gsStorePrivileged(privileged_->display2, value); break;
    case 0x5F: gsStorePrivileged(privileged_->bgcolor, value); break;
    case 0x60: {
      // SIGLBLID holds the signal ID in its low half and the label ID in its high half, so each
      // case rewrites its own half and keeps the other. The ID is stored before the CSR bit is
      // set, so that whoever sees the bit finds the new ID.
      const uint32_t sigid = maskedId(static_cast<uint32_t>(privileged_->siglblid), value);
      privileged_->siglblid = (privileged_->siglblid & 0xFFFFFFFF00000000ull) | sigid;
      setPrivilegedCsrBit(kCsrSignal);
      break;
    }
    case 0x61: setPrivilegedCsrBit(kCsrFinish); break;
    case 0x62: {
      // LABEL updates its ID without raising any CSR bit.
      const uint32_t lblid = maskedId(static_cast<uint32_t>(privileged_->siglblid >> 32), value);
      privileged_->siglblid = (privileged_->siglblid & 0xFFFFFFFFull) | (static_cast<uint64_t>(lblid) << 32);
      break;
    }
    default: break;
  }
}

void GS::writeRegister(uint8_t id, uint64_t value) {
  switch (id) {
    case 0x00:
      regs_.prim = decodeAttributes(value);
      // With PRMODECONT non-zero the attributes come from PRIM; with zero they stay those of
      // PRMODE. The primitive type comes from PRIM in both cases.
      if (regs_.prmodecont != 0) {
        regs_.active = regs_.prim;
      } else {
        regs_.active.type = regs_.prim.type;
      }
      // A new PRIM starts a new vertex sequence, so vertices left over from an unfinished
      // primitive are not joined to the next ones.
      regs_.queuedVertexCount = 0;
      regs_.kicksSincePrim = 0;
      break;
    case 0x01:
      regs_.r = static_cast<uint8_t>(gsField(value, 0, 8));
      regs_.g = static_cast<uint8_t>(gsField(value, 8, 8));
      regs_.b = static_cast<uint8_t>(gsField(value, 16, 8));
      regs_.a = static_cast<uint8_t>(gsField(value, 24, 8));
      regs_.q = gsQFromBits(static_cast<uint32_t>(value >> 32));
      break;
    case 0x02:
      // S and T arrive as raw float bits and are reinterpreted, not converted: 0x3F800000 is 1.0.
      regs_.s = std::bit_cast<float>(static_cast<uint32_t>(value));
      regs_.t = std::bit_cast<float>(static_cast<uint32_t>(value >> 32));
      break;
    case 0x03:
      regs_.u = static_cast<uint16_t>(gsField(value, 0, 14));
      regs_.v = static_cast<uint16_t>(gsField(value, 16, 14));
      break;
    case 0x04:
    case 0x0C:
      // This layout carries a 24-bit Z with its own fog value in the top byte. Ids 0x05 and 0x0D
      // instead use all 32 upper bits for Z and take fog from the FOG register.
      writeVertex(static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16),
                  static_cast<double>(gsField(value, 32, 24)), static_cast<uint8_t>(value >> 56));
      vertexKick(id == 0x04);
      break;
    case 0x05:
    case 0x0D:
      writeVertex(static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16),
                  static_cast<double>(static_cast<uint32_t>(value >> 32)), regs_.fog);
      vertexKick(id == 0x05);
      break;
    case 0x06:
    case 0x07: {
      GSTex0& tex0 = regs_.contexts[contextOf(id, 0x06)].tex0;
      decodeTex0(tex0, value);
      // The CLUT load is triggered by the register write itself, with the TEXCLUT values current
      // at that time. A TEXCLUT write that comes later does not repeat it.
      if (backend_) {
        backend_->loadClut(tex0, regs_.texclut);
      }
      break;
    }
    case 0x08: case 0x09: regs_.contexts[contextOf(id, 0x08)].clamp = value; break;
    case 0x0A: regs_.fog = static_cast<uint8_t>(value >> 56); break;
    case 0x14: case 0x15: regs_.contexts[contextOf(id, 0x14)].tex1 = value; break;
    case 0x16:
    case 0x17: {
      GSTex0& tex0 = regs_.contexts[contextOf(id, 0x16)].tex0;
      decodeClutFields(tex0, value);
      if (backend_) {
        backend_->loadClut(tex0, regs_.texclut);
      }
      break;
    }
    case 0x18:
    case 0x19: {
      GSXyOffset& offset = regs_.contexts[contextOf(id, 0x18)].xyoffset;
      offset.ofx = static_cast<uint16_t>(gsField(value, 0, 16));
      offset.ofy = static_cast<uint16_t>(gsField(value, 32, 16));
      break;
    }
    case 0x1A:
      regs_.prmodecont = static_cast<uint8_t>(value & 1);
      regs_.active = regs_.prmodecont != 0 ? regs_.prim : regs_.prmode;
      regs_.active.type = regs_.prim.type;
      break;
    case 0x1B:
      // PRMODE is remembered even while PRIM supplies the attributes, so a later PRMODECONT write
      // of 0 can switch to it.
      regs_.prmode = decodeAttributes(value);
      if (regs_.prmodecont == 0) {
        regs_.active = regs_.prmode;
        regs_.active.type = regs_.prim.type;
      }
      break;
    case 0x1C:
      regs_.texclut.cbw = static_cast<uint8_t>(gsField(value, 0, 6));
      regs_.texclut.cou = static_cast<uint8_t>(gsField(value, 6, 6));
      regs_.texclut.cov = static_cast<uint16_t>(gsField(value, 12, 10));
      break;
    case 0x22: regs_.scanmsk = value; break;
    case 0x34: case 0x35: regs_.contexts[contextOf(id, 0x34)].miptbp1 = value; break;
    case 0x36: case 0x37: regs_.contexts[contextOf(id, 0x36)].miptbp2 = value; break;
    case 0x3B:
      regs_.texa.ta0 = static_cast<uint8_t>(gsField(value, 0, 8));
      regs_.texa.aem = static_cast<uint8_t>(gsField(value, 15, 1));
      regs_.texa.ta1 = static_cast<uint8_t>(gsField(value, 32, 8));
      break;
    case 0x3D:
      regs_.fogcol.fcr = static_cast<uint8_t>(gsField(value, 0, 8));
      regs_.fogcol.fcg = static_cast<uint8_t>(gsField(value, 8, 8));
      regs_.fogcol.fcb = static_cast<uint8_t>(gsField(value, 16, 8));
      break;
    case 0x3F:
      if (backend_) {
        backend_->textureFlush();
      }
      break;
    case 0x40: case 0x41: regs_.contexts[contextOf(id, 0x40)].scissor = decodeScissor(value); break;
    case 0x42: case 0x43: regs_.contexts[contextOf(id, 0x42)].alpha = value; break;
    case 0x44: regs_.dimx = value; break;
    case 0x45: regs_.dthe = value; break;
    case 0x46: regs_.colclamp = value; break;
    case 0x47: case 0x48: regs_.contexts[contextOf(id, 0x47)].test = value; break;
    case 0x49: regs_.pabe = static_cast<uint8_t>(value & 1); break;
    case 0x4A: case 0x4B: regs_.contexts[contextOf(id, 0x4A)].fba = value; break;
    case 0x4C: case 0x4D: regs_.contexts[contextOf(id, 0x4C)].frame = decodeFrame(value); break;
    case 0x4E: case 0x4F: regs_.contexts[contextOf(id, 0x4E)].zbuf = decodeZbuf(value); break;
    case 0x50: decodeBitbltbuf(regs_.transfer, value); break;
    case 0x51: decodeTrxpos(regs_.transfer, value); break;
    case 0x52:
      // Width and height take 12 bits, one more than the 11-bit positions, so a full 2048 fits.
      regs_.transfer.rrw = static_cast<uint16_t>(gsField(value, 0, 12));
      regs_.transfer.rrh = static_cast<uint16_t>(gsField(value, 32, 12));
      break;
    case 0x53:
      // Writing TRXDIR is what starts a transfer, so the buffer, position and size registers must
      // already hold their values.
      regs_.transfer.trxdir = static_cast<uint32_t>(value & 3);
      if (backend_) {
        backend_->beginTransfer(regs_.transfer);
      }
      // This entry is in addition to the RegisterWrite entry added below, since 0x53 is also a
      // recorded register.
      if (!historyPaused_) {
        GSHistoryEntry entry = makeHistoryEntry(GSHistoryKind::Transfer);
        pushHistory(entry);
      }
      break;
    case 0x54:
      if (backend_) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) {
          // Takes the lowest byte first whatever the host's byte order: 0x0807060504030201 is sent
          // as 1, 2, up to 8.
          bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        backend_->writeTransfer(bytes, sizeof(bytes));
      }
      break;
    case 0x61:
      // The backend is flushed and synchronized before the FINISH bit is set; in the other order,
      // a program polling CSR could see the drawing reported as done too early.
      if (backend_) {
        backend_->flush();
        backend_->synchronize(GSSyncReason::Finish);
      }
      writeDisplayRegister(id, value);
      break;
    case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5F: case 0x60: case 0x62:
      writeDisplayRegister(id, value);
      break;
    default:
      break;
  }
  if (changesDrawState(id)) {
    bumpGSStateGeneration();
  }
  if (!historyPaused_ && isRecordedRegister(id)) {
    GSHistoryEntry entry = makeHistoryEntry(GSHistoryKind::RegisterWrite);
    entry.registerId = id;
    entry.registerValue = value;
    pushHistory(entry);
  }
}

void GS::writePackedVertex(uint8_t descriptor, uint64_t low, uint64_t high, bool exactZ) {
  const uint16_t x = static_cast<uint16_t>(low);
  const uint16_t y = static_cast<uint16_t>(low >> 32);
  const bool withFog = descriptor == 4 || descriptor == 12;
  // With fog, Z is the 24 bits starting at bit 4 of the high half, which single precision holds
  // exactly. Rounding therefore matters only for the 32-bit form: 0x01000001 becomes 0x01000000,
  // and 0xFFFFFFFF rounds up to 2^32, which the double can still hold.
  const uint32_t z = withFog ? static_cast<uint32_t>(gsField(high, 4, 24)) : static_cast<uint32_t>(high);
  // The packed path rounds Z through single precision like the hardware's
  // float vertex pipeline; a 32-bit Z keeps 24 significant bits.
  const double zValue = exactZ ? static_cast<double>(z) : static_cast<double>(static_cast<float>(z));
  const uint8_t fog = withFog ? static_cast<uint8_t>(gsField(high, 36, 8)) : regs_.fog;
  writeVertex(x, y, zValue, fog);
}

void GS::writePackedRegister(uint8_t descriptor, uint64_t low, uint64_t high) {
  switch (descriptor & 0xF) {
    case 0: writeRegister(0x00, low & 0x7FF); break;
    case 1:
      // Each component sits in the low byte of its own 32-bit word. Unlike a write to register
      // 0x01, this leaves Q alone, so the Q from the last packed texture coordinate stays in
      // effect.
      regs_.r = static_cast<uint8_t>(low);
      regs_.g = static_cast<uint8_t>(low >> 32);
      regs_.b = static_cast<uint8_t>(high);
      regs_.a = static_cast<uint8_t>(high >> 32);
      break;
    case 2:
      regs_.s = std::bit_cast<float>(static_cast<uint32_t>(low));
      regs_.t = std::bit_cast<float>(static_cast<uint32_t>(low >> 32));
      regs_.q = gsQFromBits(static_cast<uint32_t>(high));
      break;
    case 3:
      regs_.u = static_cast<uint16_t>(gsField(low, 0, 14));
      regs_.v = static_cast<uint16_t>(gsField(low, 32, 14));
      break;
    case 4:
    case 5:
    case 12:
    case 13: {
      writePackedVertex(descriptor, low, high, false);
      // The vertex is queued whether or not this bit is set; the bit only makes the kick pass
      // false, as descriptors 12 and 13 do regardless of it.
      const bool adc = gsField(high, 47, 1) != 0;
      vertexKick(descriptor < 12 && !adc);
      break;
    }
    case 6: case 7: case 8: case 9: writeRegister(descriptor, low); break;
    case 10: regs_.fog = static_cast<uint8_t>(gsField(high, 36, 8)); break;
    case 11: writeRegister(0x0B, low); break;
    // The low byte of the high half names the target register, so this form reaches any id and
    // gets the same side effects as a direct write.
    case 14: writeRegister(static_cast<uint8_t>(high), low); break;
    default: break;
  }
}
