#pragma once
// One micro-memory pair as the timing model sees it: what each half reads
// and writes, with which latency and on which unit.

#include <cstdint>

// Lane masks: bit 3 = x, bit 2 = y, bit 1 = z, bit 0 = w.
inline constexpr uint8_t kVuLanesXyzw = 0xF;
inline constexpr uint8_t kVuLanesXyz = 0xE;

// Lane index 0 (x) .. 3 (w) as a lane mask.
constexpr uint8_t vuLaneMask(uint32_t lane) { return static_cast<uint8_t>(8u >> (lane & 3u)); }

enum class VuUnit : uint8_t {
    NoUnit = 0,
    Fmac = 1,
    LoadStore = 2,
    Fdiv = 3,
    Efu = 4,
    Ialu = 5,
    Branch = 6,
    Xgkick = 7,
};

struct VuRegisterRead {
    uint8_t reg;
    uint8_t laneMask;
};

struct VuOperandInfo {
    VuRegisterRead reads[2];
    uint8_t writeReg;  // 0: no VF write (VF0 is never written)
    uint8_t writeMask;
    uint8_t readCount;
    uint16_t viReadMask;  // bit n = VIn; VI0 never recorded
    uint16_t viWriteMask;
    uint8_t accReadMask;
    uint8_t accWriteMask;
    uint8_t latency;
    uint8_t vfLatency;  // 0: the VF write takes latency
    uint8_t viLatency;  // 0: the VI write takes latency
    VuUnit unit;
    uint8_t waitQ;
    uint8_t waitP;
    uint8_t readsClip;
    uint8_t writesClip;
    uint8_t writesViAlu;  // a branch in the next pair reads the value from before this write
    uint8_t reserved;     // not an instruction on this unit

    // Records a read of the lanes of `reg`, merged into the register's entry;
    // empty masks and a third distinct register are not kept.
    void addRead(uint8_t reg, uint8_t laneMask);

    uint8_t vfWriteLatency() const { return vfLatency != 0 ? vfLatency : latency; }
    uint8_t viWriteLatency() const { return viLatency != 0 ? viLatency : latency; }
};

struct VuDecodedPair {
    uint32_t lowerWord;  // first word of the pair
    uint32_t upperWord;
    VuOperandInfo lower;  // empty when the I bit makes the lower word an immediate
    VuOperandInfo upper;
    uint8_t iBit;
    uint8_t eBit;
    uint8_t mBit;
    uint8_t dBit;
    uint8_t tBit;
    uint8_t sharedDestReg;  // the upper's VF destination when the lower reads or writes it
    uint8_t bothWriteReg;   // the upper's VF destination when the lower writes it too
    uint8_t lowerViDest;    // lowest VI register the lower writes, 0 if none
};
