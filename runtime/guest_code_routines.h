#pragma once
// Small routines that generated guest functions call: main-RAM accesses that
// run past the end of the 32 MiB, the QFSRV funnel shift, integer helpers and
// the PS2 float arithmetic.

#include <cstdint>
#include <cstring>

#include "kernel/r5900_context.h"
#include "runtime/ps2_float.h"

namespace guest_ram {

constexpr uint32_t kRamMask = 0x01FFFFFFu;
constexpr uint32_t kRamSize = 0x02000000u;

// Byte k of the access sits at (address + k) & kRamMask, little-endian.
inline void copyFromWrapped(const uint8_t* rdram, uint32_t address, uint8_t* out, uint32_t size) {
    for (uint32_t k = 0; k < size; ++k) {
        out[k] = rdram[(address + k) & kRamMask];
    }
}

inline void copyToWrapped(uint8_t* rdram, uint32_t address, const uint8_t* in, uint32_t size) {
    for (uint32_t k = 0; k < size; ++k) {
        rdram[(address + k) & kRamMask] = in[k];
    }
}

template <typename T>
T readWrapped(const uint8_t* rdram, uint32_t address) {
    uint8_t bytes[sizeof(T)];
    copyFromWrapped(rdram, address, bytes, sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename T>
void writeWrapped(uint8_t* rdram, uint32_t address, const T& value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    copyToWrapped(rdram, address, bytes, sizeof(T));
}

}  // namespace guest_ram

// True when [address, address + size) fits in main RAM without wrapping.
inline bool isRamRangeInBounds(uint32_t address, uint32_t size) { return address <= guest_ram::kRamSize - size; }

inline uint16_t readRamU16Wrapped(const uint8_t* rdram, uint32_t address) { return guest_ram::readWrapped<uint16_t>(rdram, address); }
inline uint32_t readRamU32Wrapped(const uint8_t* rdram, uint32_t address) { return guest_ram::readWrapped<uint32_t>(rdram, address); }
inline uint64_t readRamU64Wrapped(const uint8_t* rdram, uint32_t address) { return guest_ram::readWrapped<uint64_t>(rdram, address); }
// Quadword accesses ignore the low 4 address bits, as LQ and SQ do.
inline GuestQuadword readRamU128Wrapped(const uint8_t* rdram, uint32_t address) {
    return guest_ram::readWrapped<GuestQuadword>(rdram, address & ~0xFu);
}

inline void writeRamU16Wrapped(uint8_t* rdram, uint32_t address, uint16_t value) { guest_ram::writeWrapped(rdram, address, value); }
inline void writeRamU32Wrapped(uint8_t* rdram, uint32_t address, uint32_t value) { guest_ram::writeWrapped(rdram, address, value); }
inline void writeRamU64Wrapped(uint8_t* rdram, uint32_t address, uint64_t value) { guest_ram::writeWrapped(rdram, address, value); }
inline void writeRamU128Wrapped(uint8_t* rdram, uint32_t address, const GuestQuadword& value) {
    guest_ram::writeWrapped(rdram, address & ~0xFu, value);
}

inline uint64_t packHiLo64(uint32_t hi, uint32_t lo) { return (static_cast<uint64_t>(hi) << 32) | lo; }

inline int64_t signExtend32To64(int32_t value) { return value; }

// QFSRV: the low 128 bits of {rs:rt} shifted right by `bits`.
inline GuestQuadword funnelShiftRight128(const GuestQuadword& rs, const GuestQuadword& rt, uint32_t bits) {
    using Wide = unsigned __int128;
    auto toWide = [](const GuestQuadword& q) { return (static_cast<Wide>(q.u64[1]) << 64) | q.u64[0]; };
    Wide shifted = 0;
    if (bits == 0) {
        shifted = toWide(rt);
    } else if (bits < 128) {
        shifted = (toWide(rt) >> bits) | (toWide(rs) << (128 - bits));
    } else if (bits < 256) {
        shifted = toWide(rs) >> (bits - 128);
    }
    GuestQuadword result;
    result.u64[0] = static_cast<uint64_t>(shifted);
    result.u64[1] = static_cast<uint64_t>(shifted >> 64);
    return result;
}
