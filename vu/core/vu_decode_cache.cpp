// The decode cache of a unit's micro program and the op records built from
// it, kept in step with the micro memory's generation counter.

#include <algorithm>

#include "vu/core/vu_instruction_table.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
namespace lk = vu_lower_kind;
namespace uk = vu_upper_kind;

// Merges by register as VuOperandInfo::addRead does, but across both halves. Each half brings at
// most two registers, so four entries are enough.
void addSource(VuJitOp& op, const VuRegisterRead& read) {
    for (uint8_t entry = 0; entry < op.sourceCount; ++entry) {
        if (op.sourceRegs[entry] == read.reg) {
            op.sourceMasks[entry] |= read.laneMask;
            return;
        }
    }
    if (op.sourceCount < 4) {
        op.sourceRegs[op.sourceCount] = read.reg;
        op.sourceMasks[op.sourceCount] = read.laneMask;
        ++op.sourceCount;
    }
}

void addSources(VuJitOp& op, const VuOperandInfo& info) {
    for (uint8_t entry = 0; entry < info.readCount; ++entry) {
        addSource(op, info.reads[entry]);
        op.vfReadMask |= 1u << info.reads[entry].reg;
    }
}

void fillUpperFields(VuJitOp& op, uint32_t word) {
    const VuUpperInfo* row = findUpperInstruction(word);
    op.upperKind = row != nullptr ? row->kind : uint8_t{uk::kUndecodable};
    op.fs = vu_field::fs(word);
    op.ft = vu_field::ft(word);
    op.dest = vu_field::dest(word);
    op.bc = vu_field::bc(word);
    // Low six bits from 0x3C to 0x3F select the second opcode table, where the fd bits belong to
    // the opcode. Low bits 0x3D match the test, 0x28 do not. For the second table fd therefore
    // stays 0 unless set below.
    const bool secondTable = (word & 0x3C) == 0x3C;
    if (!secondTable) {
        op.fd = vu_field::fd(word);
    } else if (op.upperKind == uk::kItof || op.upperKind == uk::kFtoi || op.upperKind == uk::kAbs) {
        // These kinds write ft. Copying it to fd lets pairFlags find their destination in the same
        // field as for other kinds.
        op.fd = op.ft;
    }
}

void fillLowerFields(VuJitOp& op, const VuOperandInfo& lower, uint32_t word, uint32_t slot, uint32_t addressMask) {
    using namespace vu_lower_operand;
    const VuLowerInfo* row = findLowerInstruction(word);
    op.lowerKind = row != nullptr ? row->kind : uint8_t{lk::kUndecodable};
    op.lowerFt = vu_field::ft(word);
    op.lowerFs = vu_field::fs(word);
    op.lowerIt = vu_field::it(word);
    op.lowerIs = vu_field::is(word);
    op.lowerId = vu_field::id(word);
    op.lowerDest = vu_field::dest(word);
    // Kind and raw fields are filled even for an unknown word; everything further depends on the
    // table row.
    if (row == nullptr) {
        return;
    }
    op.lowerImmediate = vuLowerImmediate(row->immediate, word);
    if (row->immediate == VuLowerImmediate::Branch) {
        // Slots are 8-byte pairs, so slot 3 is passed as byte address 24.
        op.branchTarget = vuBranchTarget(word, slot * 8, addressMask);
    }
    if ((row->operands & kReadFsFsf) != 0) {
        op.fsf = vu_field::fsf(word);
    }
    if ((row->operands & kReadFtFtf) != 0) {
        op.ftf = vu_field::ftf(word);
    }
    if (row->kind == lk::kIlw || row->kind == lk::kIlwr) {
        // These loads take one lane, chosen by dest, so fsf is reused to carry its number.
        op.fsf = vuFirstLane(op.lowerDest);
    }
    if (lower.unit == VuUnit::Fdiv) {
        op.waitFlags |= vu_wait_flag::kFdiv;
    }
    if (lower.unit == VuUnit::Efu) {
        // An EFU-unit instruction gets exactly one of the two flags: kWaitP if it waits for P,
        // otherwise kEfu.
        op.waitFlags |= lower.waitP != 0 ? vu_wait_flag::kWaitP : vu_wait_flag::kEfu;
    }
    if (lower.unit == VuUnit::Xgkick) {
        op.waitFlags |= vu_wait_flag::kXgkick;
    }
}

// Reads viWritten, viLatency, accWriteMask, fd and dest from op, so buildJitOp must fill those
// first.
uint16_t pairFlags(const VuDecodedPair& pair, const VuJitOp& op) {
    using namespace vu_op_flag;
    // Every pair starts out as producing flag results; rebuildDecodeCache may take that away once
    // the whole program is known.
    uint16_t flags = kFlagResults;
    if (pair.eBit != 0) flags |= kEBit;
    if (pair.dBit != 0 || pair.tBit != 0) flags |= kDOrTBit;
    if (pair.lower.unit == VuUnit::Branch) flags |= kBranch;
    if (op.viWritten != 0 && pair.lower.writesViAlu != 0) flags |= kViAluWrite;
    if (op.viWritten != 0 && op.viLatency > 1) flags |= kSlowViWrite;
    if (pair.lower.unit == VuUnit::Efu) flags |= kEfu;
    if (pair.upper.reserved != 0 || pair.lower.reserved != 0) flags |= kReserved;
    // An upper half with fd 0 and accWriteMask 0 is idle even if dest is 15. Clip and undecodable
    // words are excluded below, although they have no such destination either. The flag covers
    // vector and ACC results only: an arithmetic kind aimed at vf0 gets it while writesMacStatus
    // still returns true.
    const bool upperIdle = op.upperKind == uk::kNop || (op.accWriteMask == 0 && (op.fd == 0 || op.dest == 0));
    if (upperIdle && op.upperKind != uk::kClip && op.upperKind != uk::kUndecodable) flags |= kNoUpperEffect;
    return flags;
}
}  // namespace

// Kinds not listed count as writers, so a new kind that leaves the MAC and status flags alone has
// to be added here.
bool VuJitOp::writesMacStatus() const {
    switch (upperKind) {
        case uk::kNop:
        case uk::kMaxBc:
        case uk::kMiniBc:
        case uk::kMaxI:
        case uk::kMiniI:
        case uk::kMax:
        case uk::kMini:
        case uk::kItof:
        case uk::kFtoi:
        case uk::kAbs:
        case uk::kClip:
        case uk::kUndecodable:
            return false;
        default:
            return true;
    }
}

VuJitOp VuCore::buildJitOp(const VuDecodedPair& pair, uint32_t slot) const {
    VuJitOp op{};
    op.upperWord = pair.upperWord;
    op.lowerWord = pair.lowerWord;
    fillUpperFields(op, pair.upperWord);
    if (pair.iBit != 0) {
        op.lowerKind = vu_lower_kind::kImmediate;
        op.iImmediate = vuCleanFloatBits(pair.lowerWord);
    } else {
        fillLowerFields(op, pair.lower, pair.lowerWord, slot, programAddressMask());
    }
    op.sharedDestReg = pair.sharedDestReg;
    op.bothWriteReg = pair.bothWriteReg;
    op.viWritten = pair.lowerViDest;
    op.viLatency = pair.lower.viWriteLatency();
    op.upperDestReg = pair.upper.writeReg;
    op.upperDestMask = pair.upper.writeMask;
    // When both halves write the same register, the lower write is left out: with vf7 in both,
    // upperDestReg is 7 and lowerDestReg stays 0. A lower write to vf8 would be recorded normally.
    if (pair.lower.writeReg != 0 && pair.lower.writeReg != pair.bothWriteReg) {
        op.lowerDestReg = pair.lower.writeReg;
        op.lowerDestMask = pair.lower.writeMask;
        op.lowerLatency = pair.lower.vfWriteLatency();
    }
    op.accWriteMask = pair.upper.accWriteMask;
    op.accReadMask = pair.upper.accReadMask;
    addSources(op, pair.upper);
    addSources(op, pair.lower);
    op.viReadMask = static_cast<uint16_t>((pair.upper.viReadMask | pair.lower.viReadMask) & ~1u);
    op.dBit = pair.dBit;
    op.tBit = pair.tBit;
    op.opFlags = pairFlags(pair, op);
    return op;
}

// Redecodes every slot, then settles the flag data, then drops compiled blocks and stores the new
// keys. The flag step needs the full pass, since a flag reader may sit in the last slot.
void VuCore::rebuildDecodeCache(const uint8_t* microMemory, uint32_t microSize, const VuMemoryPort* memoryPort,
                                uint64_t generation) {
    VuJit& table = *ensureJit();
    // Unit 0 starts at 1, so its flag results are kept whatever its program contains.
    uint8_t programReadsFlags = index == 0 ? 1 : 0;
    // Capped by the size of the decoded array; trailing bytes short of a full pair are ignored.
    // 4096 bytes give 512 slots before the cap.
    const uint32_t slotCount = std::min(microSize / 8, kVuDecodedSlots);
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
        const VuDecodedPair& pair = decoded[slot] = decodePair(microMemory, slot * 8);
        table.ops[slot] = buildJitOp(pair, slot);
        table.upperRows[slot] = findUpperInstruction(pair.upperWord);
        table.lowerRows[slot] = pair.iBit != 0 ? nullptr : findLowerInstruction(pair.lowerWord);
        const uint8_t upperNop = table.ops[slot].upperKind == uk::kNop ? vu_skip_bit::kUpperNop : 0;
        const uint8_t lowerNop = pair.lowerWord == kVuLowerNopWord ? vu_skip_bit::kLowerNop : 0;
        table.skipBitsBySlot[slot] = upperNop | lowerNop;
        if (pair.iBit == 0 && vu_field::readsFlagsOpcode(vu_field::lowerOpcode(pair.lowerWord))) {
            programReadsFlags = 1;
        }
    }
    // On unit 1, a program without flag readers loses kFlagResults in every slot; one with readers
    // goes through the liveness pass. Unit 0 skips both.
    if (index == 1 && slotCount != 0) {
        if (programReadsFlags == 0) {
            for (uint32_t slot = 0; slot < slotCount; ++slot) {
                table.ops[slot].opFlags &= static_cast<uint16_t>(~vu_op_flag::kFlagResults);
            }
        } else {
            computeFlagLiveness(slotCount);
        }
    }
    table.programReadsFlags = programReadsFlags;
    flagsExact = programReadsFlags;
    // Flag needs and compiled blocks derive from the previous ops, so neither may outlive the
    // replacement above.
    table.flagNeedBySlot.fill(vu_flag_need::kUnknown);
    table.flushBlocks();
    // The keys are stored in the table and in the core, and prepareRun requires both sets to match
    // before it reuses the cache.
    table.decodeKeyMicroMemory = microMemory;
    table.decodeKeyMemory = memoryPort;
    table.decodeKeyGeneration = generation;
    decodeKeyMicroMemory = microMemory;
    decodeKeyMemory = memoryPort;
    decodeKeyMicroSize = microSize;
    decodeKeyGeneration = generation;
    decodeValid = 1;
}

// Returns false if the micro memory is not the port's own for this unit, because no generation
// counter vouches for its contents. The cached decode is then left untouched, but the bindings
// have been copied and the table exists.
bool VuCore::prepareRun(const VuRunBindings& bindings) {
    dataSize = bindings.dataSize;
    dataMemory = bindings.dataMemory;
    gs = bindings.gs;
    memory = bindings.memory;
    const bool known = memory != nullptr && bindings.microMemory == memory->microMemory(index);
    const VuJit& table = *ensureJit();
    if (!known) {
        return false;
    }
    const uint64_t generation = memory->microGeneration(index);
    // A changed generation, pointer or size forces a full rebuild; single slots are not patched.
    const bool keysMatch = decodeKeyMicroMemory == bindings.microMemory && decodeKeyMemory == memory &&
                           decodeKeyMicroSize == bindings.microSize && decodeKeyGeneration == generation &&
                           table.decodeKeyMicroMemory == bindings.microMemory && table.decodeKeyMemory == memory &&
                           table.decodeKeyGeneration == generation;
    if (decodeValid == 0 || !keysMatch) {
        rebuildDecodeCache(bindings.microMemory, bindings.microSize, memory, generation);
    }
    return true;
}
