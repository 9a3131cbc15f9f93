#pragma once
// The element formats of UNPACK and the decoding of one element into four
// 32-bit lanes.

#include <cstdint>
#include <cstring>

namespace vif_width {
constexpr uint32_t k32 = 0;
constexpr uint32_t k16 = 1;
constexpr uint32_t k8 = 2;
constexpr uint32_t kColour = 3;
}  // namespace vif_width

enum class VifFormat : uint8_t {
    S_32,
    V2_32,
    V3_32,
    V4_32,
    S_16s,
    S_16u,
    V2_16s,
    V2_16u,
    V3_16s,
    V3_16u,
    V4_16s,
    V4_16u,
    S_8s,
    S_8u,
    V2_8s,
    V2_8u,
    V3_8s,
    V3_8u,
    V4_8s,
    V4_8u,
    V4_5,
};

struct VifElementLayout {
    uint32_t width;       // vl
    uint32_t components;  // vn + 1
    bool zeroExtended;    // USN
};

constexpr VifElementLayout vifLayoutOf(VifFormat format) {
    const uint32_t index = static_cast<uint32_t>(format);
    if (format == VifFormat::V4_5) {
        return {vif_width::kColour, 4, true};
    }
    if (index < 4) {
        return {vif_width::k32, index + 1, false};
    }
    const uint32_t narrow = index - 4;  // 16 formats of 8 and 16 bits, signed then unsigned
    return {narrow < 8 ? vif_width::k16 : vif_width::k8, (narrow % 8) / 2 + 1, (narrow % 2) != 0};
}

// Bytes one element takes in the input; the reserved colour formats take
// 2, 4 or 6 bytes, V4-5 takes 2.
constexpr uint32_t vifElementBytes(uint32_t width, uint32_t components) {
    switch (width) {
        case vif_width::k32:
            return 4 * components;
        case vif_width::k16:
            return 2 * components;
        case vif_width::k8:
            return components;
        default:
            return components == 4 ? 2 : 2 * components;
    }
}

inline uint32_t extendComponent(uint32_t value, uint32_t bits, bool zeroExtended) {
    if (zeroExtended || bits == 32) {
        return value;
    }
    const uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

// Missing lanes are 0; a single component fills all four lanes.
inline void decodeVifElement(const VifElementLayout& layout, const uint8_t* at, uint32_t lanes[4]) {
    if (layout.width == vif_width::kColour) {
        uint16_t colour;
        std::memcpy(&colour, at, sizeof(colour));
        lanes[0] = (colour & 0x1Fu) << 3;
        lanes[1] = ((colour >> 5) & 0x1Fu) << 3;
        lanes[2] = ((colour >> 10) & 0x1Fu) << 3;
        lanes[3] = (colour & 0x8000u) != 0 ? 0x80u : 0u;
        return;
    }
    const uint32_t bytes = layout.width == vif_width::k32 ? 4 : layout.width == vif_width::k16 ? 2 : 1;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t value = 0;
        if (i < layout.components) {
            std::memcpy(&value, at + i * bytes, bytes);
            value = extendComponent(value, bytes * 8, layout.zeroExtended);
        }
        lanes[i] = value;
    }
    if (layout.components == 1) {
        lanes[1] = lanes[2] = lanes[3] = lanes[0];
    }
}
