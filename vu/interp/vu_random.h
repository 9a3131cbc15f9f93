#pragma once
// The R register: 23 random bits under the exponent of 1.0, stepped as a
// shift register with the feedback of bits 4 and 22.

#include <cstdint>

inline constexpr uint32_t kVuRandomExponent = 0x3F800000;

constexpr uint32_t vuNextRandom(uint32_t r) {
    const uint32_t feedback = ((r >> 4) ^ (r >> 22)) & 1;
    return kVuRandomExponent | ((r & 0x3FFFFF) << 1) | feedback;
}

constexpr uint32_t vuSeedRandom(uint32_t bits) { return (bits & 0x7FFFFF) | kVuRandomExponent; }

constexpr uint32_t vuMixRandom(uint32_t r, uint32_t bits) { return ((bits ^ r) & 0x7FFFFF) | kVuRandomExponent; }
