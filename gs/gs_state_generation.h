#pragma once
// Process-wide counter of changes to decoded drawing state; per-thread draw
// state caches are valid only while it keeps the value they were built at.

#include <atomic>
#include <cstdint>

inline std::atomic<uint64_t> gsStateGeneration{0};

inline uint64_t currentGSStateGeneration() { return gsStateGeneration.load(std::memory_order_acquire); }
inline void bumpGSStateGeneration() { gsStateGeneration.fetch_add(1, std::memory_order_acq_rel); }
