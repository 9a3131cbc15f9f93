// The upper instructions: vector arithmetic, its accumulator forms, MAX and
// MINI, the conversions, ABS and CLIP.

#include "vu/interp/vu_upper.h"

#include <immintrin.h>

#include "vu/vu_core.h"

namespace {
using O = VuUpperOperation;

constexpr uint32_t kUpperFlagsFull = static_cast<uint32_t>(-1);
constexpr uint32_t kClipFull = static_cast<uint32_t>(-3);
// Room for four 6-bit judgements; shifting in a fifth pushes the oldest past bit 23, where this
// mask drops it.
constexpr uint32_t kClipBits = 0xFFFFFF;

// (v.y, v.z, v.x, 0) and the like: OPMULA and OPMSUB multiply fs.y by ft.z,
// fs.z by ft.x and fs.x by ft.y.
VuVector crosswise(const VuVector& v, uint32_t first, uint32_t second, uint32_t third) {
    return VuVector{{v.u32[first], v.u32[second], v.u32[third], 0}};
}

// The default case returns VF[fd] without looking at the register number, so the caller has to
// rule out VF0 with writesVf0 before writing through this reference.
VuVector& destination(VuCore& core, const VuUpperInfo& row, uint32_t word) {
    switch (row.target) {
        case VuUpperTarget::Acc:
            return core.acc;
        case VuUpperTarget::Ft:
            return core.vf[vu_field::ft(word)];
        default:
            return core.vf[vu_field::fd(word)];
    }
}

// Add, Subtract, Multiply, MultiplyAdd or MultiplySubtract of all four lanes
// in single precision under the host's rounding; the fused forms round once.
VuVector arithmetic(VuUpperOperation operation, const VuArithmeticOperands& operands) {
    // _mm_load_ps and _mm_store_ps need 16-byte aligned memory, so VuVector has to keep that
    // alignment.
    const auto load = [](const VuVector& lanes) { return _mm_load_ps(lanes.f32); };
    const auto store = [](__m128 lanes) {
        VuVector out;
        _mm_store_ps(out.f32, lanes);
        return out;
    };
    const __m128 a = load(operands.a);
    const __m128 b = load(operands.b);
    switch (operation) {
        case O::Add:
            return store(_mm_add_ps(a, b));
        case O::Subtract:
            return store(_mm_sub_ps(a, b));
        case O::MultiplyAdd:
            return store(_mm_fmadd_ps(a, b, load(operands.acc)));
        case O::MultiplySubtract:
            // Computes acc - a * b: with acc 10, a 2 and b 3 the lane becomes 4.
            return store(_mm_fnmadd_ps(a, b, load(operands.acc)));
        // Multiply lands here, but so would any other operation, so vuComputeUpper returns for
        // conversions, MAX, MINI and ABS before calling this.
        default:
            return store(_mm_mul_ps(a, b));
    }
}

[[gnu::always_inline]] inline VuArithmeticOperands cleanedOperands(const VuCore& core, const VuUpperInfo& row,
                                                                    uint32_t word, bool exact) {
    const VuVector& fs = core.vf[vu_field::fs(word)];
    const VuVector& ft = core.vf[vu_field::ft(word)];
    // Works on copies and leaves the registers untouched. b and acc start as zero and stay so for
    // rows that do not read them.
    VuArithmeticOperands operands{vuCleanOperands(fs, exact), {}, {}};
    if (row.readsAcc != 0) {
        operands.acc = vuCleanOperands(core.acc, exact);
    }
    switch (row.second) {
        case VuUpperSecond::Ft:
            operands.b = vuCleanOperands(ft, exact);
            break;
        case VuUpperSecond::Broadcast:
            // Only the lane picked by the bc field is cleaned, then copied to all four.
            operands.b = vuSplat(vuCleanOperand(ft.u32[vu_field::bc(word)], exact));
            break;
        case VuUpperSecond::I:
            operands.b = vuSplat(vuCleanOperand(core.i, exact));
            break;
        case VuUpperSecond::Q:
            operands.b = vuSplat(vuCleanOperand(core.q, exact));
            break;
        case VuUpperSecond::FtXyz:
            // a becomes (fs.y, fs.z, fs.x, 0) and b (ft.z, ft.x, ft.y, 0), so lane x multiplies
            // fs.y by ft.z. ACC keeps its order and loses only w, which makes the w result zero.
            operands.a = crosswise(operands.a, 1, 2, 0);
            operands.b = crosswise(vuCleanOperands(ft, exact), 2, 0, 1);
            operands.acc = crosswise(operands.acc, 0, 1, 2);
            break;
        case VuUpperSecond::FtW:
        case VuUpperSecond::None:
            break;
    }
    return operands;
}

// The target is tested along with the field: an ACC form must still write when its fd or ft bits
// happen to be 0.
bool writesVf0(const VuUpperInfo& row, uint32_t word) {
    return (row.target == VuUpperTarget::Fd && vu_field::fd(word) == 0) ||
           (row.target == VuUpperTarget::Ft && vu_field::ft(word) == 0);
}
}  // namespace

VuArithmeticOperands vuUpperOperands(const VuCore& core, const VuUpperInfo& row, uint32_t word, bool exact) {
    return cleanedOperands(core, row, word, exact);
}

VuUpperOutcome vuComputeUpper(const VuCore& core, const VuUpperInfo& row, uint32_t word, bool exact) {
    // Starts with setsFlags false, so the early returns below queue no flags in stepUpper.
    VuUpperOutcome outcome{};
    const VuVector& fs = core.vf[vu_field::fs(word)];
    const uint32_t variant = vu_field::bc(word);
    switch (row.operation) {
        case O::IntegerToFloat:
            // Takes fs uncleaned because its lanes are integers: the integer 1 has the bits of a
            // denormal float, which full cleaning would lose.
            outcome.value = vuIntegerToFloat(fs, variant);
            return outcome;
        case O::FloatToInteger:
            // Cleaned in full in either mode: a denormal converts to 0 anyway.
            outcome.value = vuFloatToInteger(vuCleanOperands(fs, true), variant);
            return outcome;
        default:
            break;
    }
    const VuArithmeticOperands operands = cleanedOperands(core, row, word, exact);
    switch (row.operation) {
        case O::Maximum:
            outcome.value = vuMaximum(operands.a, operands.b);
            return outcome;
        case O::Minimum:
            outcome.value = vuMinimum(operands.a, operands.b);
            return outcome;
        case O::Absolute:
            outcome.value = vuAbsolute(operands.a);
            return outcome;
        default:
            break;
    }
    outcome.value = arithmetic(row.operation, operands);
    if (!exact) {
        // Lanes outside the destination mask are never written.
        outcome.value = vuCleanOperands(outcome.value, false);
        return outcome;
    }
    return vuExactUpperOutcome(row, word, operands, outcome.value);
}

VuUpperOutcome vuExactUpperOutcome(const VuUpperInfo& row, uint32_t word, const VuArithmeticOperands& operands,
                                   const VuVector& result) {
    VuUpperOutcome outcome{};
    // Copied before the flags are worked out, because vuExactFlags is handed outcome.value and
    // replaced lanes must end up there, not in the caller's result.
    outcome.value = result;
    const uint8_t mask = vu_field::dest(word);
    const VuUpperFlags flags = vuExactFlags(row.operation, operands, mask, outcome.value);
    outcome.mac = flags.mac;
    outcome.zsuo = flags.zsuo;
    if (vuIsFused(row.operation)) {
        // The crosswise w lane has no product.
        const uint8_t products = row.second == VuUpperSecond::FtXyz ? mask & kVuLanesXyz : mask;
        outcome.sticky = vuMultiplyStageFlags(operands, products);
    }
    // Set even when all the flags are 0, so that a clean result still replaces the flags of an
    // earlier instruction.
    outcome.setsFlags = true;
    return outcome;
}

void VuCore::stepUpper(uint32_t word) {
    currentUpper = word;
    const VuUpperInfo* row = findUpperInstruction(word);
    if (row == nullptr) {
        reportReserved(true, word);
        return;
    }
    if (row->operation == O::None) {
        return;
    }
    // Handled ahead of the mask test, so the destination field cannot suppress a CLIP. It passes
    // the raw register lanes and never reaches vuComputeUpper.
    if (row->operation == O::Clip) {
        queueClipJudgement(vf[vu_field::fs(word)], vf[vu_field::ft(word)].u32[3]);
        return;
    }
    const uint8_t mask = vu_field::dest(word);
    // With no lane selected, neither the value nor the flags change.
    if (mask == 0) {
        return;
    }
    const VuUpperOutcome outcome = vuComputeUpper(*this, *row, word, flagsExact != 0);
    // A write to VF0 is dropped, but the flags of that instruction are still queued below.
    if (!writesVf0(*row, word)) {
        vuMergeLanes(destination(*this, *row, word), outcome.value.u32, mask);
    }
    if (outcome.setsFlags) {
        queueUpperFlags(outcome);
    }
}

uint32_t VuCore::shiftClipJudgement(const VuVector& fs, uint32_t w) {
    // The newest judgement takes the low 6 bits: a shadow of 0x3F followed by judgement 0x01 gives
    // 0xFC1. The shadow advances at once, while the flag itself goes through the queue, so a
    // second CLIP builds on the first even if that write is still waiting.
    clipShadow = ((clipShadow << 6) | vuClipJudgement(fs, w)) & kClipBits;
    return clipShadow;
}

void VuCore::queueClipJudgement(const VuVector& fs, uint32_t w) {
    const uint32_t clip = shiftClipJudgement(fs, w);
    // The shadow has already moved on when no record is returned. A record carries the whole
    // 24-bit value, not just the new judgement.
    if (VuFlagWrite* write = queueFlagWrite(true, kClipFull)) {
        write->setsClip = 1;
        write->clip = clip;
    }
}

void VuCore::queueUpperFlags(const VuUpperOutcome& outcome) {
    if (VuFlagWrite* write = queueFlagWrite(true, kUpperFlagsFull)) {
        write->setsMac = 1;
        write->mac = outcome.mac;
        write->setsStatus = 1;
        // Replaces only the low four bits and keeps what the record holds above them: status 0x35
        // with zsuo 0x2 becomes 0x32.
        write->status = (write->status & ~0xFu) | outcome.zsuo;
        // Kept apart from status because multiply-stage bits count towards the sticky status only,
        // not the current Z S U O.
        write->stickyExtra = outcome.sticky;
    }
}
