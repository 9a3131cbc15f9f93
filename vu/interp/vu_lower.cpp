// The lower instructions: integer arithmetic on the VI registers, loads and
// stores, moves between the register files, branches, the flag
// instructions, the FDIV unit, the EFU, the R register and XGKICK.

#include <cstring>

#include "vu/core/vu_jit_op.h"
#include "vu/interp/vu_efu.h"
#include "vu/interp/vu_float.h"
#include "vu/interp/vu_random.h"
#include "vu/vu_core.h"

namespace {
namespace lk = vu_lower_kind;

constexpr uint32_t kFssetFull = static_cast<uint32_t>(-2);
constexpr uint32_t kFcsetFull = static_cast<uint32_t>(-6);
// Room for four CLIP judgements of six bits each.
constexpr uint32_t kClipBits = 0xFFFFFF;
constexpr uint32_t kStatusBits = 0xFFF;
// Bits 6 to 11, the upper half of the twelve status bits.
constexpr uint32_t kStickyBits = 0xFC0;
constexpr uint32_t kQuadword = 16;

// One lower word on the unit, its fields read as the row says.
class LowerStep {
public:
    // The immediate is decoded once, in the form the row names, and kept unsigned so that later
    // sums wrap: -1 becomes 0xFFFFFFFF, and adding it takes one off. The row is held by reference
    // and must outlive the step.
    LowerStep(VuCore& core, uint32_t word, const VuLowerInfo& row)
        : core(core), word(word), row(row), immediate(static_cast<uint32_t>(vuLowerImmediate(row.immediate, word))) {}

    void run();

private:
    uint8_t dest() const { return vu_field::dest(word); }
    uint8_t fs() const { return vu_field::fs(word); }
    uint8_t ft() const { return vu_field::ft(word); }
    uint8_t is() const { return vu_field::is(word); }
    uint8_t it() const { return vu_field::it(word); }
    uint8_t id() const { return vu_field::id(word); }
    uint32_t fsLane() const { return core.vf[fs()].u32[vu_field::fsf(word)]; }
    uint32_t ftLane() const { return core.vf[ft()].u32[vu_field::ftf(word)]; }
    uint32_t vi(uint8_t reg) const { return core.vi[reg]; }

    // Branches and jumps read the value a register had before an integer
    // write of the previous pair.
    uint32_t branchOperand(uint8_t reg) const {
        // The backup is the previous pair's, since the interpreter replaces it only after this
        // pair's lower has run. If that pair's integer operation raised VI1 from 4 to 5, a branch
        // on VI1 here still tests 4.
        return core.viBackupValid != 0 && core.viBackupReg == reg ? core.viBackupValue : core.vi[reg];
    }
    // A register may hold a sign-extended integer or a zero-extended flag read; cutting both to 16
    // bits makes 0xFFFFFFFF and 0xFFFF compare equal, as -1.
    static int16_t signed16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

    void writeInteger(uint8_t reg, uint32_t value) {
        if (reg != 0) {
            // Sums wrap at 16 bits here: 0x7FFF + 1 is kept as 0xFFFF8000. Users that need the
            // bare 16 bits mask them off again.
            core.vi[reg] = vuSignExtend16(value);
        }
    }
    // Flag reads are zero-extended.
    void writeFlagRead(uint8_t reg, uint32_t value) {
        if (reg != 0) {
            core.vi[reg] = value & 0xFFFF;
        }
    }
    void writeVf(uint8_t reg, const VuVector& value) {
        if (reg != 0) {
            // Lanes outside the word's dest mask keep their value. The write takes effect at once;
            // the interpreter's issueLower takes the result back out and delays it.
            vuMergeLanes(core.vf[reg], value.u32, dest());
        }
    }
    // LQI, LQD, SQI and SQD never step VI0.
    uint32_t stepRegister(uint8_t reg, int32_t delta) {
        writeInteger(reg, vi(reg) + static_cast<uint32_t>(delta));
        // Read back rather than computed, so VI0 yields its unstepped value and other registers
        // the wrapped one.
        return vi(reg);
    }

    // Byte address of a quadword index, wrapped by the data memory; false
    // when nothing is bound or the access would pass the end.
    bool dataAddress(uint32_t quadword, uint32_t& address) const {
        if (core.dataMemory == nullptr || core.dataSize < kQuadword) {
            return false;
        }
        // The mask wraps correctly only when the data size is a power of two. With 0x4000 bytes,
        // index 0x401 gives 0x4010 and wraps to 0x10; index -1 gives 0xFFFFFFF0 and wraps to
        // 0x3FF0, the last quadword.
        address = (quadword * kQuadword) & (core.dataSize - 1);
        return address + kQuadword <= core.dataSize;
    }
    void loadQuad(uint8_t reg, uint32_t quadword) {
        uint32_t address;
        // Without a usable address the register keeps its old value; stores are dropped likewise.
        if (dataAddress(quadword, address)) {
            VuVector value;
            std::memcpy(value.u32, core.dataMemory + address, sizeof(value));
            writeVf(reg, value);
        }
    }
    void storeQuad(uint32_t quadword, const VuVector& value) {
        uint32_t address;
        if (dataAddress(quadword, address)) {
            core.storeQuad(address, value, dest());
        }
    }
    // ILW and ILWR: the first lane of the mask, low 16 bits.
    void loadInteger(uint8_t reg, uint32_t quadword) {
        uint32_t address;
        if (dataAddress(quadword, address)) {
            uint32_t lane;
            // The mask picks the word inside the quadword: with z as its first lane, bytes 8 to 11
            // are read.
            std::memcpy(&lane, core.dataMemory + address + 4 * vuFirstLane(dest()), sizeof(lane));
            writeInteger(reg, lane);
        }
    }
    // Each lane in the mask receives the zero-extended value, so a register holding -1 stores
    // 0x0000FFFF.
    void storeInteger(uint32_t quadword) { storeQuad(quadword, vuSplat(vi(it()) & 0xFFFF)); }

    void branchTo(uint32_t target) {
        // The branch is only recorded and tpc stays put, so the rest of this pair still sees its
        // own address.
        core.branchTarget = target & core.programAddressMask();
        core.branchPending = 1;
        core.branchDelay = 1;
    }
    void branchIf(bool taken) {
        if (taken) {
            branchTo(vuBranchTarget(word, core.tpc, core.programAddressMask()));
        }
    }
    // Registers hold program addresses in 8-byte pairs, and the return point lies past the branch
    // and its delay slot: at tpc 0x100 this gives 0x110 / 8 = 0x22, which jump turns back into
    // 0x110.
    void link() { writeInteger(it(), (core.tpc + 16) / 8); }
    void jump(uint32_t value) { branchTo((value & 0xFFFF) * 8); }

    void setClip(uint32_t value) {
        // The shadow changes immediately, while the clip flag that the FC reads test gets the
        // value through the queued write.
        core.clipShadow = value & kClipBits;
        if (VuFlagWrite* write = core.queueFlagWrite(false, kFcsetFull)) {
            write->setsClip = 1;
            write->clip = core.clipShadow;
        }
    }
    // Replaces the status merge of an upper instruction of the same cycle.
    void setSticky(uint32_t value) {
        if (VuFlagWrite* write = core.queueFlagWrite(false, kFssetFull)) {
            write->setsStatus = 0;
            write->setsStickyStatus = 1;
            // Only the sticky bits come from the immediate; the other bits already in the queued
            // entry are preserved.
            write->status = (write->status & ~kStickyBits) | (value & kStickyBits);
        }
    }
    void divide(const VuFdivOutcome& outcome) { core.startFdiv(outcome.value, outcome.flags, row.latency); }

    VuCore& core;
    uint32_t word;
    const VuLowerInfo& row;
    uint32_t immediate;  // sign-extended where the form is signed
};

void LowerStep::run() {
    // WAITP belongs to the same unit but produces no result, so it must not reach the EFU queue.
    if (row.unit == VuUnit::Efu && row.kind != lk::kWaitp) {
        // ESIN, EATAN, EATANxy, EATANxz and EEXP have no operation number of
        // their own: the function is the word's.
        const uint32_t result = vuEfuResult(vu_field::secondTableIndex(word), core.vf[fs()], vu_field::fsf(word));
        core.queueEfuResult(result, row.latency);
        return;
    }
    switch (row.kind) {
        case lk::kIaddiu: writeInteger(it(), vi(is()) + immediate); break;
        case lk::kIsubiu: writeInteger(it(), vi(is()) - immediate); break;
        case lk::kIadd: writeInteger(id(), vi(is()) + vi(it())); break;
        case lk::kIsub: writeInteger(id(), vi(is()) - vi(it())); break;
        case lk::kIaddi: writeInteger(it(), vi(is()) + immediate); break;
        case lk::kIand: writeInteger(id(), vi(is()) & vi(it())); break;
        case lk::kIor: writeInteger(id(), vi(is()) | vi(it())); break;
        case lk::kMtir: writeInteger(it(), fsLane()); break;
        case lk::kRinit: core.r = vuSeedRandom(fsLane()); break;
        case lk::kRxor: core.r = vuMixRandom(core.r, fsLane()); break;
        case lk::kXtop: writeInteger(it(), core.top & 0x3FF); break;
        case lk::kXitop: writeInteger(it(), core.itop & 0x3FF); break;
        // The FC tests name no destination: their 0 or 1 goes to VI1.
        case lk::kFceq: writeFlagRead(1, (core.clipFlag & kClipBits) == immediate); break;
        case lk::kFcand: writeFlagRead(1, (core.clipFlag & immediate) != 0); break;
        case lk::kFcor: writeFlagRead(1, ((core.clipFlag | immediate) & kClipBits) == kClipBits); break;
        case lk::kFcget: writeFlagRead(it(), core.clipFlag & 0xFFF); break;
        case lk::kFseq: writeFlagRead(it(), (core.statusFlag & kStatusBits) == immediate); break;
        case lk::kFsand: writeFlagRead(it(), core.statusFlag & immediate); break;
        case lk::kFsor: writeFlagRead(it(), (core.statusFlag | immediate) & kStatusBits); break;
        // The register may be sign-extended: 0xFFFF8000 has to match a MAC flag of 0x8000, hence
        // the mask.
        case lk::kFmeq: writeFlagRead(it(), (vi(is()) & 0xFFFF) == core.macFlag); break;
        case lk::kFmand: writeFlagRead(it(), vi(is()) & core.macFlag); break;
        case lk::kFmor: writeFlagRead(it(), vi(is()) | core.macFlag); break;
        case lk::kB: branchIf(true); break;
        case lk::kBal:
            link();
            branchIf(true);
            break;
        case lk::kJr: jump(branchOperand(is())); break;
        case lk::kJalr: {
            // The target is read before link writes, because both fields may name the same
            // register and the jump would otherwise go to the return address.
            const uint32_t target = branchOperand(is());
            link();
            jump(target);
            break;
        }
        case lk::kIbeq: branchIf(signed16(branchOperand(it())) == signed16(branchOperand(is()))); break;
        case lk::kIbne: branchIf(signed16(branchOperand(it())) != signed16(branchOperand(is()))); break;
        case lk::kIbltz: branchIf(signed16(branchOperand(is())) < 0); break;
        case lk::kIbgtz: branchIf(signed16(branchOperand(is())) > 0); break;
        case lk::kIblez: branchIf(signed16(branchOperand(is())) <= 0); break;
        case lk::kIbgez: branchIf(signed16(branchOperand(is())) >= 0); break;
        case lk::kLq: loadQuad(ft(), vi(is()) + immediate); break;
        case lk::kSq: storeQuad(vi(it()) + immediate, core.vf[fs()]); break;
        case lk::kIlw: loadInteger(it(), vi(is()) + immediate); break;
        case lk::kIsw: storeInteger(vi(is()) + immediate); break;
        case lk::kIlwr: loadInteger(it(), vi(is())); break;
        case lk::kIswr: storeInteger(vi(is())); break;
        case lk::kLqi: {
            // The post-increment forms access the old index, the pre-decrement forms the new one.
            // From VI2 = 5, LQI loads quadword 5 and leaves 6; LQD loads quadword 4 and leaves 4.
            // The register steps even when the access is dropped.
            const uint32_t quadword = vi(is());
            loadQuad(ft(), quadword);
            stepRegister(is(), 1);
            break;
        }
        case lk::kLqd: loadQuad(ft(), stepRegister(is(), -1)); break;
        case lk::kSqi: {
            const uint32_t quadword = vi(it());
            storeQuad(quadword, core.vf[fs()]);
            stepRegister(it(), 1);
            break;
        }
        case lk::kSqd: storeQuad(stepRegister(it(), -1), core.vf[fs()]); break;
        case lk::kMove: writeVf(ft(), core.vf[fs()]); break;
        case lk::kMr32: {
            const VuVector& source = core.vf[fs()];
            // The rotated copy is complete before the write, so ft may be the same register as fs.
            writeVf(ft(), VuVector{{source.u32[1], source.u32[2], source.u32[3], source.u32[0]}});
            break;
        }
        // The lanes receive the integer's bits, sign-extended to 32; no conversion to float takes
        // place.
        case lk::kMfir: writeVf(ft(), vuSplat(vuSignExtend16(vi(is())))); break;
        case lk::kRnext:
            // R advances even when ft is VF0 and the write is discarded; RGET reads R without
            // advancing it.
            core.r = vuNextRandom(core.r);
            writeVf(ft(), vuSplat(core.r));
            break;
        case lk::kRget: writeVf(ft(), vuSplat(core.r)); break;
        case lk::kMfp: writeVf(ft(), vuSplat(core.p)); break;
        case lk::kFcset: setClip(immediate); break;
        case lk::kFsset: setSticky(immediate); break;
        case lk::kDiv: divide(vuDivide(fsLane(), ftLane())); break;
        case lk::kSqrt: divide(vuSquareRoot(ftLane())); break;
        case lk::kRsqrt: divide(vuReciprocalSquareRoot(fsLane(), ftLane())); break;
        case lk::kXgkick: core.startXgkick(vi(is()) & 0xFFFF); break;
        default: break;  // NOP; WAITQ and WAITP: the issue rule has waited already
    }
}

}  // namespace

// Entry for a bare word: an unknown instruction, or a VU1-only one on another unit, is reported
// and changes nothing through LowerStep.
void VuCore::stepLower(uint32_t word) {
    const VuLowerInfo* row = findLowerInstruction(word);
    if (row == nullptr || ((row->operands & vu_lower_operand::kVu1Only) != 0 && index != 1)) {
        reportReserved(false, word);
        return;
    }
    LowerStep(*this, word, *row).run();
}

// The interpreter enters here with the row it has already looked up. Neither the lookup nor the
// VU1-only test is repeated, so the row must be the one that belongs to the word.
void VuCore::stepLower(uint32_t word, const VuLowerInfo& row) { LowerStep(*this, word, row).run(); }
