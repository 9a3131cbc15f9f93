// The upper operations of compiled pairs. Operands of a register that may
// hold a special value are cleaned out of line first; the fused forms are
// one fused multiply-add, as the float rules have them. A result is checked
// inline: special lanes are cleaned by the runtime, and with exact flags the
// common result (normal lanes, or zeros the operands explain) gets its MAC
// and status flags inline while everything else takes the exact rules of the
// runtime. xmm5 = fs, xmm1 = the second operand, xmm2 = ACC, xmm0 = result.

#include <cstddef>
#include <vector>

#include "vu/core/vu_instruction_table.h"
#include "vu/interp/vu_float.h"
#include "vu/jit/vu_block_compiler.h"
#include "vu/jit/vu_jit_callbacks.h"

namespace {
using namespace x64;
using namespace vu_jit_field;
namespace of = vu_op_flag;
namespace uk = vu_upper_kind;
using O = VuUpperOperation;

constexpr uint8_t kRotateFsForCross = 0xC9;  // (y, z, x, w)
constexpr uint8_t kRotateFtForCross = 0xD2;  // (z, x, y, w)
constexpr uint8_t kAllLanes = 0xF;
}  // namespace

bool VuBlockCompiler::upperCompiled(const VuJitOp& upper) const {
    if (upper.upperKind == uk::kNop || upper.upperKind == uk::kUndecodable) {
        return false;
    }
    return (upper.opFlags & of::kNoUpperEffect) == 0 || (exact != 0 && (upper.opFlags & of::kFlagResults) != 0);
}

void VuBlockCompiler::emitUpper(uint32_t pair) {
    upperLive = false;
    const VuJitOp& upper = op(pair);
    if (!upperCompiled(upper)) {
        return;
    }
    const VuUpperInfo& row = *jit.upperRows[slots[pair]];
    const bool writesFd = upper.fd != 0 && upper.dest != 0;
    switch (row.operation) {
        case O::None:
            return;
        case O::Clip:
            e.movImm32(kRdx, slots[pair]);
            emitRuntimeCall(reinterpret_cast<const void*>(&vujitClip));
            return;
        case O::Maximum:
        case O::Minimum:
            if (!writesFd) return;
            loadSecondOperand(pair, 1, row);
            loadVfOperand(pair, 0, upper.fs);
            e.vexOpPs(row.operation == O::Maximum ? ops::kMaxps : ops::kMinps, 0, 0, 1);
            upperLive = true;
            return;
        case O::IntegerToFloat:
            if (!writesFd) return;
            e.vmovupsLoad(0, kRbx, vfDisp(upper.fs));
            e.vcvtdq2ps(0, 0);
            if (upper.bc != 0) {
                e.vexOpPsMem(ops::kMulps, 0, 0, kRbp, field(kItofScale) + 16 * upper.bc);
            }
            upperLive = true;
            return;
        case O::FloatToInteger: {
            if (!writesFd) return;
            loadVfOperand(pair, 0, upper.fs);
            e.vexOpPsMem(ops::kMulps, 1, 0, kRbp, field(kFtoiScale) + 16 * upper.bc);
            e.vexOp66Mem(op66::kPand, 3, 1, kRbp, field(kAbsMask));
            e.vmovupsLoad(2, kRbp, field(kFtoiMaxFloat));
            e.vexOp66(op66::kPcmpgtd, 2, 2, 3);
            e.vmovmskps(kRax, 2);
            e.cmpImm32(kRax, kAllLanes);
            addSlowPath(slowPath(JitSlowPathKind::Ftoi, pair), cc::kNotEqual);
            const size_t saturating = slowPaths.size() - 1;
            e.vcvttps2dq(0, 1);
            // The path's result comes back in xmm0 after the conversion.
            slowPaths[saturating].resume = e.position;
            upperLive = true;
            return;
        }
        case O::Absolute:
            if (!writesFd) return;
            loadVfOperand(pair, 0, upper.fs);
            e.vexOpPsMem(ops::kAndps, 0, 0, kRbp, field(kAbsMask));
            upperLive = true;
            return;
        default:
            emitArithmetic(pair, row);
            return;
    }
}

void VuBlockCompiler::emitArithmetic(uint32_t pair, const VuUpperInfo& row) {
    const VuJitOp& upper = op(pair);
    if (upper.dest == 0) {
        return;
    }
    const bool fused = vuIsFused(row.operation);
    const bool crosswise = row.second == VuUpperSecond::FtXyz;
    if (fused) {
        loadAccOperand(pair, 2);
    }
    if (crosswise) {
        loadVfOperand(pair, 1, upper.ft);
    } else {
        loadSecondOperand(pair, 1, row);
    }
    loadVfOperand(pair, 5, upper.fs);
    if (crosswise) {
        // fs.y * ft.z, fs.z * ft.x, fs.x * ft.y, and nothing in w.
        e.vpermilps(5, 5, kRotateFsForCross);
        e.vpermilps(1, 1, kRotateFtForCross);
        e.vexOpPsMem(ops::kAndps, 5, 5, kRbp, field(kXyzMask));
        e.vexOpPsMem(ops::kAndps, 1, 1, kRbp, field(kXyzMask));
        if (fused) {
            e.vexOpPsMem(ops::kAndps, 2, 2, kRbp, field(kXyzMask));
        }
    }
    switch (row.operation) {
        case O::Add:
            e.vexOpPs(ops::kAddps, 0, 5, 1);
            break;
        case O::Subtract:
            e.vexOpPs(ops::kSubps, 0, 5, 1);
            break;
        case O::MultiplyAdd:
            e.vmovapsReg(0, 2);
            e.vfmadd231ps(0, 5, 1);
            break;
        case O::MultiplySubtract:
            e.vmovapsReg(0, 2);
            e.vfnmadd231ps(0, 5, 1);
            break;
        default:
            e.vexOpPs(ops::kMulps, 0, 5, 1);
            break;
    }
    finishUpperResult(pair, fused, crosswise);
    upperLive = row.target == VuUpperTarget::Acc || upper.fd != 0;
}

void VuBlockCompiler::loadVfOperand(uint32_t pair, uint8_t xmm, uint8_t vf) {
    e.vmovupsLoad(xmm, kRbx, vfDisp(vf));
    if (vf == 0 || ((knownClean >> vf) & 1) != 0) {
        return;
    }
    e.testImm32(kR15, 1u << vf);
    JitSlowPath path = slowPath(JitSlowPathKind::CleanOperand, pair);
    path.reg = xmm;
    addSlowPath(path, cc::kNotEqual);
}

void VuBlockCompiler::loadSecondOperand(uint32_t pair, uint8_t xmm, const VuUpperInfo& row) {
    const VuJitOp& upper = op(pair);
    switch (row.second) {
        case VuUpperSecond::Broadcast: {
            e.vbroadcastssMem(xmm, kRbx, vfDisp(upper.ft) + 4 * upper.bc);
            if (upper.ft == 0 || ((knownClean >> upper.ft) & 1) != 0) return;
            e.testImm32(kR15, 1u << upper.ft);
            JitSlowPath path = slowPath(JitSlowPathKind::CleanBroadcast, pair);
            path.reg = xmm;
            path.vf = upper.ft;
            path.lane = upper.bc;
            addSlowPath(path, cc::kNotEqual);
            return;
        }
        case VuUpperSecond::I:
            e.vbroadcastssMem(xmm, kRbp, field(kClampedI));
            return;
        case VuUpperSecond::Q:
            e.vbroadcastssMem(xmm, kRbp, field(kClampedQ));
            return;
        default:
            loadVfOperand(pair, xmm, upper.ft);
            return;
    }
}

void VuBlockCompiler::loadAccOperand(uint32_t pair, uint8_t xmm) {
    e.vmovupsLoad(xmm, kRbx, field(kAcc));
    if (accKnownClean) {
        return;
    }
    e.cmpMemImm8(kRbp, field(kAccSpecial), 0);
    JitSlowPath path = slowPath(JitSlowPathKind::CleanOperand, pair);
    path.reg = xmm;
    addSlowPath(path, cc::kNotEqual);
}

void VuBlockCompiler::finishUpperResult(uint32_t pair, bool fused, bool crosswise) {
    const VuJitOp& upper = op(pair);
    const uint8_t lanes = vuReverseLanes(upper.dest);
    if (exact == 0) {
        // Lanes with exponent 255 are cleaned; under flush-to-zero nothing
        // else needs it.
        e.vexOp66(op66::kPand, 3, 0, 6);
        e.vexOp66(op66::kPcmpeqd, 3, 3, 6);
        e.vmovmskps(kRax, 3);
        e.testImm32(kRax, lanes);
        addSlowPath(slowPath(JitSlowPathKind::UpperResult, pair), cc::kNotEqual);
        return;
    }
    if ((upper.opFlags & of::kFlagResults) == 0) {
        emitSpecialResultTest(pair);
        return;
    }
    emitExactFlags(pair, fused, crosswise);
}

// Exponent 255, or exponent 0 with a magnitude: the runtime cleans the lanes.
void VuBlockCompiler::emitSpecialResultTest(uint32_t pair) {
    e.vexOp66(op66::kPand, 4, 0, 6);
    e.vexOp66(op66::kPcmpeqd, 4, 4, 6);
    emitDenormalLanes(kRcx);
    e.vmovmskps(kRax, 4);
    e.orReg32(kRax, kRcx);
    e.testImm32(kRax, vuReverseLanes(op(pair).dest));
    addSlowPath(slowPath(JitSlowPathKind::UpperResult, pair), cc::kNotEqual);
}

// gpr = lanes of xmm0 with exponent 0 and a magnitude; xmm3 is scratch.
void VuBlockCompiler::emitDenormalLanes(uint8_t gpr) {
    e.vexOp66(op66::kPand, 3, 0, 6);
    e.vexOp66Mem(op66::kPcmpeqd, 3, 3, kRbp, field(kZeroVector));
    e.vexOp66(op66::kPand, 3, 3, 0);
    e.vexOp66Mem(op66::kPand, 3, 3, kRbp, field(kAbsMask));
    e.vexOp66Mem(op66::kPcmpeqd, 3, 3, kRbp, field(kZeroVector));
    e.vmovmskps(gpr, 3);
    e.xorImm32(gpr, kAllLanes);
}

// gpr = lanes of xmm `source` whose exponent field lies strictly between
// those of 2^-62 and 2^62, and with zeroToo also its zero lanes.
void VuBlockCompiler::emitModerateLanes(uint8_t source, uint8_t gpr, bool zeroToo) {
    e.vexOp66(op66::kPand, 3, source, 6);
    e.vmovupsLoad(4, kRbp, field(kPow2Plus62));
    e.vexOp66(op66::kPcmpgtd, 4, 4, 3);
    e.vexOp66Mem(op66::kPcmpgtd, 3, 3, kRbp, field(kPow2Minus62));
    e.vexOp66(op66::kPand, 3, 3, 4);
    if (zeroToo) {
        e.vexOp66Mem(op66::kPand, 4, source, kRbp, field(kAbsMask));
        e.vexOp66Mem(op66::kPcmpeqd, 4, 4, kRbp, field(kZeroVector));
        e.vexOp66(op66::kPor, 3, 3, 4);
    }
    e.vmovmskps(gpr, 3);
}

// The inline flags of a result whose lanes the rules leave as they are; the
// rest goes to the runtime, which computes the flags exactly and queues
// them. Masks are host lane masks (x in bit 0): r8d zero ACC lanes, r9d
// lanes with a zero factor, r11d the multiply stage's sticky bits.
void VuBlockCompiler::emitExactFlags(uint32_t pair, bool fused, bool crosswise) {
    const uint8_t lanes = vuReverseLanes(op(pair).dest);
    const uint8_t extra = fused ? 3 : 2;
    std::vector<uint64_t> toRuntime;
    const auto runtimeIf = [&](uint8_t condition) {
        JitSlowPath path = slowPath(JitSlowPathKind::UpperResult, pair);
        path.extra = extra;
        toRuntime.push_back(addSlowPath(path, condition));
    };
    e.xorReg32(kR11, kR11);
    if (fused) {
        // The multiply stage: every lane is a zero product or one of moderate
        // factors, whose sticky bits are its sign (the crosswise w has none).
        const uint8_t products = crosswise ? lanes & 0x7 : lanes;
        e.vexOp66Mem(op66::kPand, 3, 2, kRbp, field(kAbsMask));
        e.vexOp66Mem(op66::kPcmpeqd, 3, 3, kRbp, field(kZeroVector));
        e.vmovmskps(kR8, 3);
        e.vexOp66Mem(op66::kPand, 3, 5, kRbp, field(kAbsMask));
        e.vexOp66Mem(op66::kPcmpeqd, 3, 3, kRbp, field(kZeroVector));
        e.vexOp66Mem(op66::kPand, 4, 1, kRbp, field(kAbsMask));
        e.vexOp66Mem(op66::kPcmpeqd, 4, 4, kRbp, field(kZeroVector));
        e.vexOp66(op66::kPor, 3, 3, 4);
        e.vmovmskps(kR9, 3);
        emitModerateLanes(5, kR10, false);
        emitModerateLanes(1, kRax, false);
        e.andReg32(kR10, kRax);
        e.orReg32(kR10, kR9);
        e.andImm32(kR10, products);
        e.cmpImm32(kR10, products);
        runtimeIf(cc::kNotEqual);
        e.testImm32(kR9, products);
        e.setcc(cc::kNotEqual, kR11);
        e.vexOp66(op66::kPxor, 3, 5, 1);
        e.vmovmskps(kRax, 3);
        e.xorReg32(kRcx, kRcx);
        e.testImm32(kRax, products);
        e.setcc(cc::kNotEqual, kRcx);
        e.shlImm32(kRcx, 1);
        e.orReg32(kR11, kRcx);
    }
    // Lanes at or above the largest finite value, and denormal lanes.
    e.vexOp66Mem(op66::kPand, 3, 0, kRbp, field(kAbsMask));
    e.vexOp66Mem(op66::kPcmpgtd, 4, 3, kRbp, field(kMaxFloatLess1));
    e.vmovmskps(kRax, 4);
    emitDenormalLanes(kRcx);
    e.orReg32(kRax, kRcx);
    e.testImm32(kRax, lanes);
    runtimeIf(cc::kNotEqual);
    // Zero lanes stand only where the operands explain them.
    e.vexOp66Mem(op66::kPand, 3, 0, kRbp, field(kAbsMask));
    e.vexOp66Mem(op66::kPcmpeqd, 3, 3, kRbp, field(kZeroVector));
    e.vmovmskps(kRcx, 3);
    e.andImm32(kRcx, lanes);
    if (fused) {
        e.movReg32(kRax, kR8);
        e.andReg32(kRax, kR9);
        e.andReg32(kRax, kRcx);
        e.cmpReg32(kRax, kRcx);
        runtimeIf(cc::kNotEqual);
    } else {
        e.testReg32(kRcx, kRcx);
        const uint64_t noZero = e.jccForward(cc::kEqual);
        emitModerateLanes(5, kRax, true);
        emitModerateLanes(1, kRdx, true);
        e.andReg32(kRax, kRdx);
        e.andReg32(kRax, kRcx);
        e.cmpReg32(kRax, kRcx);
        runtimeIf(cc::kNotEqual);
        e.patchRel32(noZero, e.position);
    }
    // MAC = sign and zero lanes; status Z S; eax = sign lanes, ecx = zero lanes.
    e.vmovmskps(kRax, 0);
    e.andImm32(kRax, lanes);
    e.movzxLoad16Sib(kRdx, kRbp, kRax, 1, field(kMacSFromLaneMask));
    e.movzxLoad16Sib(kR9, kRbp, kRcx, 1, field(kMacZFromLaneMask));
    e.orReg32(kRdx, kR9);
    e.xorReg32(kR10, kR10);
    e.testReg32(kRcx, kRcx);
    e.setcc(cc::kNotEqual, kR10);
    e.xorReg32(kR9, kR9);
    e.testReg32(kRax, kRax);
    e.setcc(cc::kNotEqual, kR9);
    e.shlImm32(kR9, 1);
    e.orReg32(kR10, kR9);
    emitQueueUpperFlags();
    for (uint64_t patch : toRuntime) {
        for (JitSlowPath& path : slowPaths) {
            if (path.jumpPatch == patch) path.resume = e.position;
        }
    }
}

// The MAC (edx), status (r10d) and sticky (r11d) write four cycles from now,
// in the ring slot of that cycle.
void VuBlockCompiler::emitQueueUpperFlags() {
    e.lea64(kRax, kR13, 4);
    e.movReg32(kRcx, kRax);
    e.andImm32(kRcx, 7);
    e.lea64Sib(kR8, kRcx, kRcx, 1, 0);
    e.lea64Sib(kR8, kRbp, kR8, 3, field(kPendingFlags));
    e.load32(kR9, kRbp, field(kPendingFlagMask));
    e.bitTest32(kR9, kRcx);
    const uint64_t queued = e.jccForward(cc::kBelow);
    e.bitSet32(kR9, kRcx);
    e.store32(kRbp, field(kPendingFlagMask), kR9);
    e.storeImm8(kR8, static_cast<int32_t>(offsetof(JitFlagRecord, valid)), 0);
    e.patchRel32(queued, e.position);
    e.store64(kR8, static_cast<int32_t>(offsetof(JitFlagRecord, readyCycle)), kRax);
    e.store16(kR8, static_cast<int32_t>(offsetof(JitFlagRecord, mac)), kRdx);
    e.store16(kR8, static_cast<int32_t>(offsetof(JitFlagRecord, statusZsuo)), kR10);
    e.store16(kR8, static_cast<int32_t>(offsetof(JitFlagRecord, statusSticky)), kR11);
    e.movzxLoad8(kRax, kR8, static_cast<int32_t>(offsetof(JitFlagRecord, valid)));
    e.orImm32(kRax, vu_jit_flag::kMac | vu_jit_flag::kStatus);
    e.store8(kR8, static_cast<int32_t>(offsetof(JitFlagRecord, valid)), kRax);
}
