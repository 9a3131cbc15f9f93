// Operand descriptors of both halves and the decoded pair.

#include <cstring>

#include "vu/core/vu_instruction_table.h"
#include "vu/vu_core.h"

namespace {
constexpr uint8_t kVfLatencyUpper = 4;

// Register 0 gives an empty mask, so it never shows up as a read or write. Register 3 gives
// 0x0008.
uint16_t viBit(uint8_t reg) { return reg == 0 ? 0 : static_cast<uint16_t>(1u << reg); }

// A result of 0 means no register, which is unambiguous because viBit never sets bit 0. A mask of
// 0x0012 has bits 1 and 4 and gives 1.
uint8_t lowestViRegister(uint16_t mask) {
    for (uint8_t reg = 1; reg < 16; ++reg) {
        if ((mask & (1u << reg)) != 0) {
            return reg;
        }
    }
    return 0;
}

bool readsRegister(const VuOperandInfo& info, uint8_t reg) {
    for (uint8_t entry = 0; entry < info.readCount; ++entry) {
        if (info.reads[entry].reg == reg) {
            return true;
        }
    }
    return false;
}
}  // namespace

// Reads of one register are merged: fs = 5 with lane x and ft = 5 with lane w end up as one entry
// holding both lanes. An empty lane mask records nothing, and the list holds at most two distinct
// registers.
void VuOperandInfo::addRead(uint8_t reg, uint8_t laneMask) {
    if (laneMask == 0) {
        return;
    }
    for (uint8_t entry = 0; entry < readCount; ++entry) {
        if (reads[entry].reg == reg) {
            reads[entry].laneMask |= laneMask;
            return;
        }
    }
    if (readCount < 2) {
        reads[readCount++] = {reg, laneMask};
    }
}

// A word without a table row comes back with only reserved set, so later steps see no reads, no
// writes and no latency.
VuOperandInfo VuCore::describeUpper(uint32_t word) const {
    VuOperandInfo info{};
    const VuUpperInfo* row = findUpperInstruction(word);
    if (row == nullptr) {
        info.reserved = 1;
        return info;
    }
    info.unit = VuUnit::Fmac;
    info.latency = kVfLatencyUpper;
    const uint8_t dest = vu_field::dest(word);
    const uint8_t fs = vu_field::fs(word);
    const uint8_t ft = vu_field::ft(word);
    if (row->readsFs != 0) {
        // Clip reads x, y and z of fs whatever its dest field holds; the other kinds read just the
        // lanes they compute.
        info.addRead(fs, row->target == VuUpperTarget::Clip ? kVuLanesXyz : dest);
    }
    switch (row->second) {
        case VuUpperSecond::Ft:
            info.addRead(ft, dest);
            break;
        case VuUpperSecond::Broadcast:
            // One lane of ft feeds every destination lane, so the read mask comes from bc and not
            // from dest.
            info.addRead(ft, vuLaneMask(vu_field::bc(word)));
            break;
        case VuUpperSecond::FtXyz:
            info.addRead(ft, kVuLanesXyz);
            break;
        case VuUpperSecond::FtW:
            info.addRead(ft, vuLaneMask(3));
            break;
        case VuUpperSecond::None:
        case VuUpperSecond::I:
        case VuUpperSecond::Q:
            break;
    }
    if (row->readsAcc != 0) {
        info.accReadMask = dest;
    }
    const auto writeVf = [&](uint8_t reg) {
        // vf0 is constant and an empty dest changes no lane. writeReg then stays 0, which
        // decodePair takes as no vector write.
        if (reg != 0 && dest != 0) {
            info.writeReg = reg;
            info.writeMask = dest;
        }
    };
    switch (row->target) {
        case VuUpperTarget::Fd:
            writeVf(vu_field::fd(word));
            break;
        case VuUpperTarget::Ft:
            writeVf(ft);
            break;
        case VuUpperTarget::Acc:
            info.accWriteMask = dest;
            break;
        case VuUpperTarget::Clip:
            info.writesClip = 1;
            break;
        case VuUpperTarget::None:
            break;
    }
    return info;
}

VuOperandInfo VuCore::describeLower(uint32_t word) const {
    using namespace vu_lower_operand;
    VuOperandInfo info{};
    const VuLowerInfo* row = findLowerInstruction(word);
    // An instruction that exists only on unit 1 counts as reserved on the other unit, just like an
    // unknown word.
    if (row == nullptr || ((row->operands & kVu1Only) != 0 && index != 1)) {
        info.reserved = 1;
        return info;
    }
    const uint32_t roles = row->operands;
    info.unit = row->unit;
    info.latency = row->latency;
    info.viLatency = row->viLatency;
    info.waitQ = (roles & kWaitQ) != 0 ? 1 : 0;
    info.waitP = (roles & kWaitP) != 0 ? 1 : 0;
    info.readsClip = (roles & kReadClip) != 0 ? 1 : 0;
    info.writesClip = (roles & kWriteClip) != 0 ? 1 : 0;

    const uint8_t dest = vu_field::dest(word);
    const uint8_t fs = vu_field::fs(word);
    const uint8_t ft = vu_field::ft(word);
    if ((roles & kReadFsDest) != 0) {
        info.addRead(fs, dest);
    }
    if ((roles & kReadFsLanes) != 0) {
        info.addRead(fs, row->fsLanes);
    }
    if ((roles & kReadFsFsf) != 0) {
        info.addRead(fs, vuLaneMask(vu_field::fsf(word)));
    }
    if ((roles & kReadFtFtf) != 0) {
        info.addRead(ft, vuLaneMask(vu_field::ftf(word)));
    }
    if ((roles & kReadViIs) != 0) {
        info.viReadMask |= viBit(vu_field::is(word));
    }
    if ((roles & kReadViIt) != 0) {
        info.viReadMask |= viBit(vu_field::it(word));
    }
    if ((roles & kWriteFtDest) != 0 && ft != 0 && dest != 0) {
        info.writeReg = ft;
        info.writeMask = dest;
    }
    if ((roles & kWriteViIt) != 0) {
        info.viWriteMask |= viBit(vu_field::it(word));
    }
    if ((roles & kWriteViIs) != 0) {
        info.viWriteMask |= viBit(vu_field::is(word));
    }
    if ((roles & kWriteViId) != 0) {
        info.viWriteMask |= viBit(vu_field::id(word));
    }
    // This write to vi1 is implied by the instruction and has no register field in the word.
    if ((roles & kWriteVi1) != 0) {
        info.viWriteMask |= viBit(1);
    }
    // Has to follow the viWriteMask steps: an ALU result aimed at vi0 leaves the mask empty and
    // must not count as a write.
    info.writesViAlu = (roles & kViAlu) != 0 && info.viWriteMask != 0 ? 1 : 0;
    return info;
}

// The lower word comes first in memory and the upper word 4 bytes later. The caller must make sure
// that 8 bytes can be read at address.
VuDecodedPair VuCore::decodePair(const uint8_t* microMemory, uint32_t address) const {
    VuDecodedPair pair{};
    std::memcpy(&pair.lowerWord, microMemory + address, 4);
    std::memcpy(&pair.upperWord, microMemory + address + 4, 4);
    // The five control bits sit at the top of the upper word, from bit 31 down to 27; 0x40000000
    // sets eBit alone.
    pair.iBit = static_cast<uint8_t>((pair.upperWord >> 31) & 1);
    pair.eBit = static_cast<uint8_t>((pair.upperWord >> 30) & 1);
    pair.mBit = static_cast<uint8_t>((pair.upperWord >> 29) & 1);
    pair.dBit = static_cast<uint8_t>((pair.upperWord >> 28) & 1);
    pair.tBit = static_cast<uint8_t>((pair.upperWord >> 27) & 1);
    pair.upper = describeUpper(pair.upperWord);
    if (pair.iBit == 0) {
        pair.lower = describeLower(pair.lowerWord);
    }
    const uint8_t upperDest = pair.upper.writeReg;
    if (upperDest != 0) {
        // Only register numbers are compared, not lanes. If the upper half writes vf5 and the
        // lower half merely reads it, sharedDestReg is 5 and bothWriteReg stays 0; if both write
        // it, both fields are 5.
        const bool lowerWrites = pair.lower.writeReg == upperDest;
        if (lowerWrites || readsRegister(pair.lower, upperDest)) {
            pair.sharedDestReg = upperDest;
        }
        if (lowerWrites) {
            pair.bothWriteReg = upperDest;
        }
    }
    // One register number is kept per pair, so a mask with several bits is reduced to its lowest.
    pair.lowerViDest = lowestViRegister(pair.lower.viWriteMask);
    return pair;
}
