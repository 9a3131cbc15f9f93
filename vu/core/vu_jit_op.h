#pragma once
// The decoded operation of one micro-memory slot, which the interpreter, the
// execution driver and the JIT read instead of decoding words again.

#include <cstdint>

// Upper operation numbers.
namespace vu_upper_kind {
enum : uint8_t {
    kNop = 0,
    kAddBc, kSubBc, kMaddBc, kMsubBc, kMaxBc, kMiniBc, kMulBc,
    kMulQ, kMaxI, kMulI, kMiniI, kAddQ, kMaddQ, kAddI, kMaddI, kSubQ, kMsubQ, kSubI, kMsubI,
    kAdd, kMadd, kMul, kMax, kSub, kMsub, kOpmsub, kMini,
    kAddaBc, kSubaBc, kMaddaBc, kMsubaBc, kItof, kFtoi, kMulaBc, kMulaQ, kAbs, kMulaI, kClip,
    kAddaQ, kMaddaQ, kAddaI, kMaddaI, kSubaQ, kMsubaQ, kSubaI, kMsubaI,
    kAdda, kMadda, kMula, kSuba, kMsuba, kOpmula,
    kUndecodable,
};
}  // namespace vu_upper_kind
static_assert(vu_upper_kind::kAdd == 20 && vu_upper_kind::kClip == 38 && vu_upper_kind::kUndecodable == 53);

// Lower operation numbers.
namespace vu_lower_kind {
enum : uint8_t {
    kNop = 0,
    kImmediate,  // the upper word's I bit: the lower word loads I
    kLq, kSq, kIlw, kIsw, kIaddiu, kIsubiu,
    kB, kBal, kJr, kJalr, kIbeq, kIbne, kIbltz, kIbgtz, kIblez, kIbgez,
    kIadd, kIsub, kIaddi, kIand, kIor,
    kMove, kMr32, kLqi, kSqi, kLqd, kSqd,
    kFceq, kFcset, kFcand, kFcor, kFseq, kFsset, kFsand, kFsor, kFmeq, kFmand, kFmor, kFcget,
    kDiv, kSqrt, kRsqrt, kWaitq, kMtir, kMfir, kIlwr, kIswr,
    kRnext, kRget, kRinit, kRxor, kMfp, kXtop, kXitop, kXgkick,
    kEsadd, kErsadd, kEleng, kErleng, kEsum, kEsqrt, kErsqrt, kErcpr, kWaitp,
    kUndecodable,  // also the EFU operations that only the single-step path runs
};
}  // namespace vu_lower_kind
static_assert(vu_lower_kind::kFceq == 29 && vu_lower_kind::kDiv == 41 && vu_lower_kind::kUndecodable == 66);

// ESADD .. ERCPR, without WAITP.
constexpr bool vuIsEfuOperation(uint8_t lowerKind) {
    return lowerKind >= vu_lower_kind::kEsadd && lowerKind <= vu_lower_kind::kErcpr;
}

namespace vu_op_flag {
inline constexpr uint16_t kEBit = 0x1;
inline constexpr uint16_t kDOrTBit = 0x2;
inline constexpr uint16_t kBranch = 0x4;
inline constexpr uint16_t kViAluWrite = 0x8;     // a branch in the next pair reads the old value
inline constexpr uint16_t kSlowViWrite = 0x10;   // ILW, ILWR
inline constexpr uint16_t kEfu = 0x20;           // EFU operation or WAITP
inline constexpr uint16_t kReserved = 0x40;      // a half is reserved on this unit: never compiled
inline constexpr uint16_t kNoUpperEffect = 0x80;
inline constexpr uint16_t kNeedsMac = 0x100;
inline constexpr uint16_t kNeedsStatus = 0x200;
inline constexpr uint16_t kNeedsSticky = 0x400;
inline constexpr uint16_t kFlagResults = kNeedsMac | kNeedsStatus | kNeedsSticky;
}  // namespace vu_op_flag

namespace vu_wait_flag {
inline constexpr uint8_t kFdiv = 0x1;  // DIV, SQRT, RSQRT, WAITQ
inline constexpr uint8_t kEfu = 0x2;   // an EFU operation other than WAITP
inline constexpr uint8_t kWaitP = 0x4;
inline constexpr uint8_t kXgkick = 0x8;
}  // namespace vu_wait_flag

struct VuJitOp {
    uint32_t upperWord;
    uint32_t lowerWord;
    uint32_t iImmediate;  // I bit: the lower word cleaned
    int32_t lowerImmediate;
    uint32_t branchTarget;  // byte address of B, BAL and the conditional branches
    uint8_t upperKind;
    uint8_t lowerKind;
    uint16_t opFlags;
    uint8_t sourceCount;
    uint8_t fs;
    uint8_t ft;
    uint8_t fd;  // ITOF, FTOI, ABS: their ft; the other second-table forms: 0
    uint8_t dest;
    uint8_t bc;
    uint8_t lowerFt;
    uint8_t lowerFs;
    uint8_t lowerIt;
    uint8_t lowerIs;
    uint8_t lowerId;
    uint8_t lowerDest;
    uint8_t fsf;  // ILW, ILWR: the lane they read
    uint8_t ftf;
    uint8_t waitFlags;
    uint8_t sharedDestReg;
    uint8_t bothWriteReg;
    uint8_t viWritten;
    uint8_t viLatency;
    uint8_t upperDestReg;
    uint8_t upperDestMask;
    uint8_t lowerDestReg;  // 0 as well when the upper writes the same register
    uint8_t lowerDestMask;
    uint8_t lowerLatency;
    uint8_t accWriteMask;
    uint8_t accReadMask;
    uint8_t sourceRegs[4];
    uint8_t sourceMasks[4];
    uint16_t viReadMask;
    uint8_t dBit;
    uint8_t tBit;
    uint32_t vfReadMask;

    // The upper operation produces MAC and status flags (given a lane to write).
    bool writesMacStatus() const;
};
