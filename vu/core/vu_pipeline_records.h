#pragma once
// The records that hold results back until their cycle comes. "active" is 1
// while a record is queued; the unit's occupancy masks say which are in use.

#include <cstdint>
#include <cstring>

// Four 32-bit lanes x, y, z, w at increasing addresses: float bit patterns
// in the vector registers and the accumulator.
union alignas(16) VuVector {
    uint32_t u32[4];
    float f32[4];
};
static_assert(sizeof(VuVector) == 16);

constexpr VuVector vuSplat(uint32_t bits) { return VuVector{{bits, bits, bits, bits}}; }

// Copies the lanes of the mask (bit 3 = x .. bit 0 = w) into the target.
inline void vuMergeLanes(VuVector& target, const uint32_t* lanes, uint8_t laneMask) {
    if (laneMask == 0xF) {
        std::memcpy(target.u32, lanes, sizeof(target.u32));
        return;
    }
    for (uint32_t lane = 0; lane < 4; ++lane) {
        if ((laneMask & (8u >> lane)) != 0) {
            target.u32[lane] = lanes[lane];
        }
    }
}

// The Z S U O bits of a result into the status flag and its sticky copies,
// with further bits for the sticky copies only.
constexpr uint32_t vuMergeStatusFlags(uint32_t status, uint32_t zsuo, uint32_t stickyExtra) {
    const uint32_t current = zsuo & 0xF;
    return (status & 0xFF0) | current | ((current | stickyExtra) << 6);
}

// FSSET's sticky bits 6-11; the current bits stay.
constexpr uint32_t vuSetStickyStatus(uint32_t status, uint32_t sticky) { return (sticky & 0xFC0) | (status & 0x3F); }

struct VuFlagWrite {
    uint64_t readyCycle;
    uint64_t issueCycle;
    uint32_t mac;
    uint32_t status;       // Z S U O in bits 0-3; for a status set, bits 6-11
    uint32_t stickyExtra;  // ORed into the sticky nibble besides the current bits
    uint32_t clip;
    uint8_t active;
    uint8_t setsMac;
    uint8_t setsStatus;
    uint8_t setsStickyStatus;
    uint8_t setsClip;
};

// The FDIV result and the two EFU results.
struct VuScalarResult {
    uint64_t readyCycle;
    uint32_t value;  // float bit pattern
    uint32_t flags;  // FDIV only: 0x10 invalid, 0x20 divide by zero
    uint8_t busy;
};

struct VuDelayedStore {
    uint64_t readyCycle;
    uint32_t address;  // byte offset in data memory
    uint32_t lanes[4];
    uint8_t laneMask;
    uint8_t active;
};

struct VuDelayedVfWrite {
    uint64_t readyCycle;
    uint64_t sequence;
    uint32_t lanes[4];
    uint8_t reg;
    uint8_t laneMask;
    uint8_t active;
};

struct VuDelayedViWrite {
    uint64_t readyCycle;
    uint64_t sequence;
    uint32_t value;  // low 16 bits used
    uint8_t reg;
    uint8_t active;
};

struct VuDelayedAccWrite {
    uint64_t readyCycle;
    uint64_t sequence;
    uint32_t lanes[4];
    uint8_t laneMask;
    uint8_t active;
};

// The fixed-latency VF writes due at a cycle c with c mod 8 = the slot index:
// at most one upper and one lower register write.
struct VuFmacSlot {
    uint64_t readyCycle;
    VuVector upperValue;
    VuVector lowerValue;
    uint8_t upperReg;
    uint8_t upperMask;
    uint8_t lowerReg;
    uint8_t lowerMask;
};
