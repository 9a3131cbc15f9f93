#pragma once
// The guest EE processor state. Its 1648-byte little-endian layout is also the
// raw image that save states store, so every offset below is fixed.

#include <cstddef>
#include <cstdint>
#include <cstring>

// One 128-bit register: a general register, a VU0 vector register or a
// VU0 accumulator. Lane 0 is the least significant.
union alignas(16) GuestQuadword {
    uint8_t u8[16];
    uint16_t u16[8];
    uint32_t u32[4];
    uint64_t u64[2];
    int32_t s32[4];
    int64_t s64[2];
    float f32[4];
};
static_assert(sizeof(GuestQuadword) == 16);

struct R5900Context {
    GuestQuadword r[32];
    uint32_t pc;
    uint8_t reserved516[12];
    uint64_t hi;
    uint64_t lo;
    uint64_t hi1;
    uint64_t lo1;
    uint32_t sa;
    uint8_t reserved564[12];

    // VU0 macro-mode registers.
    GuestQuadword vf[32];
    uint16_t vi[16];
    uint32_t vu0Q;  // float bit patterns
    uint32_t vu0P;
    uint32_t vu0I;
    uint8_t reserved1132[4];
    GuestQuadword vu0R;  // R stands in every lane
    GuestQuadword vu0Acc;
    uint16_t vu0Status;
    uint8_t reserved1170[2];
    uint32_t vu0Mac;
    uint32_t vu0Clip;
    uint32_t vu0ClipCopy;
    uint32_t vu0Cmsar0;
    uint8_t reserved1188[12];
    uint32_t vpuStat;
    uint32_t vpuStatExtension;
    uint8_t reserved1208[8];
    uint32_t vu0Tpc;
    uint8_t reserved1220[4];
    uint32_t vu0Fbrst;
    uint8_t reserved1228[12];
    uint32_t vu0Itop;  // carried through every VU0 micro run
    uint8_t reserved1244[12];
    uint32_t vu0MicroStart;
    uint8_t reserved1260[16];

    // COP0, in architectural register order.
    uint32_t cop0Index;
    uint32_t cop0Random;
    uint32_t cop0EntryLo0;
    uint32_t cop0EntryLo1;
    uint32_t cop0Context;
    uint32_t cop0PageMask;
    uint32_t cop0Wired;
    uint32_t cop0BadVAddr;
    uint32_t cop0Count;
    uint32_t cop0EntryHi;
    uint32_t cop0Compare;
    uint32_t cop0Status;
    uint32_t cop0Cause;
    uint32_t cop0Epc;
    uint32_t cop0PRId;
    uint32_t cop0Config;
    uint32_t cop0BadPAddr;
    uint32_t cop0Debug;
    uint32_t cop0Perf;
    uint32_t cop0TagLo;
    uint32_t cop0TagHi;
    uint32_t cop0ErrorEpc;
    // A 64-bit word cleared after every ERET; it sits at a 4-byte boundary,
    // so it is kept as two words to hold the layout.
    uint32_t exceptionReturnWord[2];

    uint8_t inDelaySlot;
    uint8_t reserved1373[3];
    uint32_t branchPc;
    uint8_t reserved1380[128];

    uint32_t fpr[32];  // float bit patterns
    uint32_t fpuAcc;
    uint32_t fcr31;
    uint8_t reserved1644[4];

    static constexpr uint32_t kOneFloatBits = 0x3F800000;

    // The fresh context: all zero but Q, Random, Status and PRId.
    R5900Context& reset() {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        vu0Q = kOneFloatBits;
        cop0Random = 47;  // the last of the 48 TLB entries
        cop0Status = 0x10001;
        cop0PRId = 0x2E20;
        return *this;
    }

    // The runtime's boot context: a fresh context whose VU0 R and VF0 also
    // hold what a finished micro run leaves there.
    R5900Context& resetForBoot() {
        reset();
        for (uint32_t& lane : vu0R.u32) lane = kOneFloatBits;
        vf[0].u32[3] = kOneFloatBits;
        return *this;
    }
};

static_assert(sizeof(R5900Context) == 1648);
static_assert(alignof(R5900Context) == 16);
static_assert(offsetof(R5900Context, r) == 0);
static_assert(offsetof(R5900Context, pc) == 512);
static_assert(offsetof(R5900Context, reserved516) == 516);
static_assert(offsetof(R5900Context, hi) == 528);
static_assert(offsetof(R5900Context, lo) == 536);
static_assert(offsetof(R5900Context, hi1) == 544);
static_assert(offsetof(R5900Context, lo1) == 552);
static_assert(offsetof(R5900Context, sa) == 560);
static_assert(offsetof(R5900Context, reserved564) == 564);
static_assert(offsetof(R5900Context, vf) == 576);
static_assert(offsetof(R5900Context, vi) == 1088);
static_assert(offsetof(R5900Context, vu0Q) == 1120);
static_assert(offsetof(R5900Context, vu0P) == 1124);
static_assert(offsetof(R5900Context, vu0I) == 1128);
static_assert(offsetof(R5900Context, reserved1132) == 1132);
static_assert(offsetof(R5900Context, vu0R) == 1136);
static_assert(offsetof(R5900Context, vu0Acc) == 1152);
static_assert(offsetof(R5900Context, vu0Status) == 1168);
static_assert(offsetof(R5900Context, reserved1170) == 1170);
static_assert(offsetof(R5900Context, vu0Mac) == 1172);
static_assert(offsetof(R5900Context, vu0Clip) == 1176);
static_assert(offsetof(R5900Context, vu0ClipCopy) == 1180);
static_assert(offsetof(R5900Context, vu0Cmsar0) == 1184);
static_assert(offsetof(R5900Context, reserved1188) == 1188);
static_assert(offsetof(R5900Context, vpuStat) == 1200);
static_assert(offsetof(R5900Context, vpuStatExtension) == 1204);
static_assert(offsetof(R5900Context, reserved1208) == 1208);
static_assert(offsetof(R5900Context, vu0Tpc) == 1216);
static_assert(offsetof(R5900Context, reserved1220) == 1220);
static_assert(offsetof(R5900Context, vu0Fbrst) == 1224);
static_assert(offsetof(R5900Context, reserved1228) == 1228);
static_assert(offsetof(R5900Context, vu0Itop) == 1240);
static_assert(offsetof(R5900Context, reserved1244) == 1244);
static_assert(offsetof(R5900Context, vu0MicroStart) == 1256);
static_assert(offsetof(R5900Context, reserved1260) == 1260);
static_assert(offsetof(R5900Context, cop0Index) == 1276);
static_assert(offsetof(R5900Context, cop0Random) == 1280);
static_assert(offsetof(R5900Context, cop0EntryLo0) == 1284);
static_assert(offsetof(R5900Context, cop0EntryLo1) == 1288);
static_assert(offsetof(R5900Context, cop0Context) == 1292);
static_assert(offsetof(R5900Context, cop0PageMask) == 1296);
static_assert(offsetof(R5900Context, cop0Wired) == 1300);
static_assert(offsetof(R5900Context, cop0BadVAddr) == 1304);
static_assert(offsetof(R5900Context, cop0Count) == 1308);
static_assert(offsetof(R5900Context, cop0EntryHi) == 1312);
static_assert(offsetof(R5900Context, cop0Compare) == 1316);
static_assert(offsetof(R5900Context, cop0Status) == 1320);
static_assert(offsetof(R5900Context, cop0Cause) == 1324);
static_assert(offsetof(R5900Context, cop0Epc) == 1328);
static_assert(offsetof(R5900Context, cop0PRId) == 1332);
static_assert(offsetof(R5900Context, cop0Config) == 1336);
static_assert(offsetof(R5900Context, cop0BadPAddr) == 1340);
static_assert(offsetof(R5900Context, cop0Debug) == 1344);
static_assert(offsetof(R5900Context, cop0Perf) == 1348);
static_assert(offsetof(R5900Context, cop0TagLo) == 1352);
static_assert(offsetof(R5900Context, cop0TagHi) == 1356);
static_assert(offsetof(R5900Context, cop0ErrorEpc) == 1360);
static_assert(offsetof(R5900Context, exceptionReturnWord) == 1364);
static_assert(offsetof(R5900Context, inDelaySlot) == 1372);
static_assert(offsetof(R5900Context, reserved1373) == 1373);
static_assert(offsetof(R5900Context, branchPc) == 1376);
static_assert(offsetof(R5900Context, reserved1380) == 1380);
static_assert(offsetof(R5900Context, fpr) == 1508);
static_assert(offsetof(R5900Context, fpuAcc) == 1636);
static_assert(offsetof(R5900Context, fcr31) == 1640);
static_assert(offsetof(R5900Context, reserved1644) == 1644);
