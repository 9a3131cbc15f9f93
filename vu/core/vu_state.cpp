// The unit's save-state payload. One walk over the fields serves both
// directions. A load first reads into a scratch unit and checks it whole
// (versions, the unit, bool bytes, queue masks, register numbers and the
// XGKICK offsets, which later index fixed buffers); only then does the same
// walk read into the unit.

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
// loadState accepts only this exact number. The payload carries no field names or sizes, so any
// change to the order, type or count of the walked fields needs a new number, or older payloads
// would be read into the wrong fields.
constexpr uint32_t kPayloadVersion = 1;
constexpr uint32_t kQuadword = 16;

// Offers the same calls as PayloadReader, so one walk template compiles against either. Each call
// returns true, which keeps the walk's && chain going to its last field.
class PayloadWriter {
public:
    explicit PayloadWriter(std::vector<uint8_t>& out) : writer(out) {}
    template <typename T>
    bool value(const T& field) {
        writer.writeValue(field);
        return true;
    }
    bool flag(const uint8_t& field) {
        writer.writeBool(field != 0);
        return true;
    }
    bool bytes(const uint8_t* source, size_t count) {
        writer.writeBytes(source, count);
        return true;
    }
    // The unstaged tail of the buffer is neither written nor changed on a save; the reader's
    // version rebuilds it as zeros.
    static bool clearRest(const uint8_t*, size_t) { return true; }

private:
    StateWriter writer;
};

// A failed read returns false, and the walk's && chain then stops with the later fields untouched.
class PayloadReader {
public:
    PayloadReader(const uint8_t* data, size_t size, size_t offset) : reader(data, size, offset) {}
    template <typename T>
    bool value(T& field) {
        return reader.readValue(field);
    }
    // The field changes only after a successful read and then holds exactly 0 or 1, so code that
    // tests or combines these flags never meets another value.
    bool flag(uint8_t& field) {
        bool set = false;
        if (!reader.readBool(set)) {
            return false;
        }
        field = set ? 1 : 0;
        return true;
    }
    bool bytes(uint8_t* target, size_t count) { return reader.readBytes(target, count); }
    static bool clearRest(uint8_t* target, size_t count) {
        std::memset(target, 0, count);
        return true;
    }
    size_t position() const { return reader.position; }

private:
    StateReader reader;
};

// The operand order is the byte layout: && evaluates left to right, so saving and loading visit
// the fields in the same sequence. On a save, Record is a const type and the same body only reads.
template <typename Io, typename Record>
bool walkFlagWrite(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.issueCycle) && io.value(r.mac) && io.value(r.status) &&
           io.value(r.stickyExtra) && io.value(r.clip) && io.flag(r.active) && io.flag(r.setsMac) &&
           io.flag(r.setsStatus) && io.flag(r.setsStickyStatus) && io.flag(r.setsClip);
}

template <typename Io, typename Record>
bool walkScalar(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.value) && io.value(r.flags) && io.flag(r.busy);
}

template <typename Io, typename Record>
bool walkStore(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.address) && io.value(r.lanes) && io.value(r.laneMask) &&
           io.flag(r.active);
}

template <typename Io, typename Record>
bool walkVfWrite(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.sequence) && io.value(r.lanes) && io.value(r.reg) &&
           io.value(r.laneMask) && io.flag(r.active);
}

template <typename Io, typename Record>
bool walkViWrite(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.sequence) && io.value(r.value) && io.value(r.reg) &&
           io.flag(r.active);
}

template <typename Io, typename Record>
bool walkAccWrite(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.sequence) && io.value(r.lanes) && io.value(r.laneMask) &&
           io.flag(r.active);
}

// A slot has no active flag of its own; which slots are occupied travels separately in
// fmacSlotMask.
template <typename Io, typename Record>
bool walkFmacSlot(Io& io, Record& r) {
    return io.value(r.readyCycle) && io.value(r.upperValue) && io.value(r.lowerValue) && io.value(r.upperReg) &&
           io.value(r.upperMask) && io.value(r.lowerReg) && io.value(r.lowerMask);
}

// No count is stored. Every record of the fixed-size array is walked, in use or not, so this part
// of the payload has the same length whatever the queues hold.
template <typename Io, typename Records, typename Walk>
bool walkEach(Io& io, Records& records, Walk walk) {
    for (auto& record : records) {
        if (!walk(io, record)) {
            return false;
        }
    }
    return true;
}

// The staged XGKICK bytes that matter: up to the end-of-packet tag's data
// once it is known, else what was copied.
uint32_t stagedLength(const VuCore& unit) {
    if (unit.xgkickActive == 0) {
        return 0;
    }
    // With 48 bytes copied and a submit end of 32 this gives 48; with a submit end of 96 it gives
    // 96. The cap keeps the length inside the buffer.
    return std::min(std::max(unit.xgkickSubmitEnd, unit.xgkickCopied), kVuXgkickBufferSize);
}

// Unit is const VuCore on a save and VuCore on a load. The version and unit index come first and
// are passed by reference, because a load has to hand them back to the caller for checking.
template <typename Io, typename Unit>
bool walkPayload(Io& io, Unit& unit, uint32_t& version, uint8_t& unitIndex) {
    // Meaningful on a save only. On a load it is computed from the unit's old fields and then
    // overwritten by the length in the payload.
    uint32_t staged = stagedLength(unit);
    const bool registers =
        io.value(version) && io.value(unitIndex) && io.value(unit.vf) && io.value(unit.vi) && io.value(unit.acc) &&
        io.value(unit.q) && io.value(unit.p) && io.value(unit.i) && io.value(unit.r) && io.value(unit.tpc) &&
        io.value(unit.macFlag) && io.value(unit.clipFlag) && io.value(unit.statusFlag) && io.value(unit.cycle) &&
        io.flag(unit.ebitPending) && io.flag(unit.dtStopPending) && io.flag(unit.dbitEnable) &&
        io.flag(unit.tbitEnable) && io.flag(unit.dbitStopped) && io.flag(unit.tbitStopped) && io.value(unit.top) &&
        io.value(unit.itop) && io.flag(unit.branchPending) && io.value(unit.branchTarget) &&
        io.value(unit.branchDelay);
    // The walk functions are templates, so their arguments are spelled out to make them passable.
    // decltype of an element gives a reference that is const on a save, which selects the matching
    // instantiation.
    const bool queues = registers && walkEach(io, unit.flagPipe, walkFlagWrite<Io, decltype(unit.flagPipe[0])>) &&
                        walkScalar(io, unit.fdiv) && walkEach(io, unit.efu, walkScalar<Io, decltype(unit.efu[0])>) &&
                        walkEach(io, unit.storeQueue, walkStore<Io, decltype(unit.storeQueue[0])>) &&
                        walkEach(io, unit.vfQueue, walkVfWrite<Io, decltype(unit.vfQueue[0])>) &&
                        walkEach(io, unit.viQueue, walkViWrite<Io, decltype(unit.viQueue[0])>) &&
                        walkEach(io, unit.accQueue, walkAccWrite<Io, decltype(unit.accQueue[0])>);
    // The length test must stay between reading staged and using it: it bounds the copy into the
    // buffer and keeps the subtraction for the tail from wrapping below zero.
    const bool transfer = queues && io.flag(unit.xgkickActive) && io.flag(unit.xgkickEop) &&
                          io.value(unit.xgkickStart) && io.value(unit.xgkickSubmitEnd) &&
                          io.value(unit.xgkickCopied) && io.value(unit.xgkickPacketEnd) &&
                          io.value(unit.xgkickCredit) && io.value(unit.xgkickStartCycle) && io.value(staged) &&
                          staged <= kVuXgkickBufferSize && io.bytes(unit.xgkickBuffer.data(), staged) &&
                          io.clearRest(unit.xgkickBuffer.data() + staged, kVuXgkickBufferSize - staged);
    // Due cycles are stored as absolute numbers, so they keep their meaning only because the
    // unit's cycle counters are restored with them.
    return transfer && io.value(unit.vfReady) && io.value(unit.viReady) && io.value(unit.accReady) &&
           io.value(unit.vfSeq) && io.value(unit.viSeq) && io.value(unit.accSeq) &&
           walkEach(io, unit.fmacSlots, walkFmacSlot<Io, decltype(unit.fmacSlots[0])>) &&
           io.value(unit.pendingAcc) && io.value(unit.pendingAccReady) && io.value(unit.lastCommitCycle) &&
           io.value(unit.fmacSlotMask) && io.value(unit.pendingAccMask) && io.value(unit.cycleInternal) &&
           io.value(unit.writeSequence) && io.value(unit.vfReadyMax) && io.value(unit.viReadyMax) &&
           io.value(unit.accReadyMax) && io.value(unit.flagPipeNextReady) && io.value(unit.efuFreeCycle) &&
           io.value(unit.flagPipeMask) && io.value(unit.efuMask) && io.value(unit.storeQueueMask) &&
           io.value(unit.vfQueueMask) && io.value(unit.viQueueMask) && io.value(unit.accQueueMask) &&
           io.value(unit.clipShadow) && io.value(unit.currentUpper) && io.value(unit.viBackupValue) &&
           io.value(unit.viBackupReg) && io.flag(unit.viBackupValid) && io.flag(unit.halted) &&
           io.flag(unit.pendingDStop) && io.flag(unit.pendingTStop);
}

// Bit n stands for record n, so a bit beyond the last record would name one that does not exist.
// For the two EFU results, masks 0 to 3 pass and 4 is refused.
bool masksFitTheirQueues(const VuCore& unit) {
    return unit.flagPipeMask < 0x100 && unit.efuMask < 0x4 && unit.storeQueueMask < 0x100 &&
           unit.vfQueueMask < 0x10000 && unit.viQueueMask < 0x100 && unit.accQueueMask < 0x100;
}

// Register numbers index the register files.
bool registerNumbersFit(const VuCore& unit) {
    const auto vfFits = [](uint8_t reg) { return reg < 32; };
    const auto viFits = [](uint8_t reg) { return reg < 16; };
    // The backup register is checked even when viBackupValid is 0, and the loops below likewise
    // ignore the active flags. Idle records must therefore hold register numbers in range too, or
    // the state is refused.
    bool fit = viFits(unit.viBackupReg);
    for (const VuDelayedVfWrite& record : unit.vfQueue) fit = fit && vfFits(record.reg);
    for (const VuDelayedViWrite& record : unit.viQueue) fit = fit && viFits(record.reg);
    for (const VuFmacSlot& slot : unit.fmacSlots) fit = fit && vfFits(slot.upperReg) && vfFits(slot.lowerReg);
    return fit;
}

// The staging offsets index the 64 KiB buffer: whole quadwords inside it,
// nothing copied past the current tag's data.
bool xgkickOffsetsFit(const VuCore& unit) {
    // An offset equal to the buffer size is allowed, since these values may mark an end: 65536
    // passes, while 65528 fails as it is not a multiple of 16.
    const auto fits = [](uint32_t offset) { return offset <= kVuXgkickBufferSize && offset % kQuadword == 0; };
    // A packet end of 0 sets no limit on the copied bytes; otherwise 64 copied against an end of
    // 48 is refused.
    return fits(unit.xgkickCopied) && fits(unit.xgkickPacketEnd) && fits(unit.xgkickSubmitEnd) &&
           (unit.xgkickPacketEnd == 0 || unit.xgkickCopied <= unit.xgkickPacketEnd);
}
}  // namespace

void VuCore::saveState(std::vector<uint8_t>& out) const {
    PayloadWriter writer(out);
    // Locals, because the walk takes both by mutable reference while this method is const.
    uint32_t version = kPayloadVersion;
    uint8_t unitIndex = index;
    walkPayload(writer, *this, version, unitIndex);
}

// On false, neither this unit nor the caller's offset has changed, since everything up to that
// point works on the scratch unit.
bool VuCore::loadState(const uint8_t* data, size_t size, size_t& offset) {
    auto scratch = std::make_unique<VuCore>(index);
    uint32_t version = 0;
    uint8_t unitIndex = 0;
    PayloadReader check(data, size, offset);
    // The walk has to come first: the tests after it read the values it filled in.
    if (!walkPayload(check, *scratch, version, unitIndex) || version != kPayloadVersion || unitIndex != index ||
        !masksFitTheirQueues(*scratch) || !registerNumbersFit(*scratch) || !xgkickOffsetsFit(*scratch)) {
        return false;
    }
    // Starts again at the same offset. The result needs no test, as the same bytes have just
    // passed the same walk.
    PayloadReader apply(data, size, offset);
    walkPayload(apply, *this, version, unitIndex);
    // Moved only on success, to the first byte after this payload, where the caller can go on
    // reading.
    offset = apply.position();

    // Pointers are not part of the payload. The memory and GS bindings are dropped, and the decode
    // keys are cleared along with decodeValid, so decoding done before the load does not count for
    // the restored state.
    dataMemory = nullptr;
    dataSize = 0;
    gs = nullptr;
    memory = nullptr;
    decodeKeyMicroMemory = nullptr;
    decodeKeyMemory = nullptr;
    decodeKeyMicroSize = 0;
    decodeKeyGeneration = 0;
    decodeValid = 0;
    flagsExact = 1;
    // A unit may have no JIT. This runs after the second walk so that the next pipeline event is
    // worked out from the restored queues, and the JIT's run state and blocks from before the load
    // are discarded.
    if (jit) {
        jit->decodeKeyMicroMemory = nullptr;
        jit->decodeKeyMemory = nullptr;
        jit->decodeKeyGeneration = 0;
        recomputeNextPipelineEvent();
        jit->runState.pendingFlagMask = 0;
        jit->runState.specialVfMask = 0;
        jit->runState.accSpecial = 0;
        jit->runState.programEnded = 0;
        jit->flushBlocks();
    }
    return true;
}
