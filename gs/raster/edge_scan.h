#pragma once
// Where a triangle edge starts or stops passing along a row, or down the rows
// of a band. The scalar and vector kernels share these so that both give an
// edge pixel to the same side: the exact test decides, a root estimate only
// says where to start looking.

#include <algorithm>
#include <cmath>
#include <cstdint>

inline bool edgePasses(float w, uint8_t inclusive) { return w > 0.0f || (inclusive != 0 && w >= 0.0f); }

// An edge value along one axis: value + slope * offset in one fused step.
struct EdgeLine {
  float value = 0;
  float slope = 0;
  uint8_t inclusive = 0;

  bool passesAt(int32_t offset) const {
    return edgePasses(std::fma(slope, static_cast<float>(offset), value), inclusive);
  }
  // Near the offset where the edge crosses zero; inverse is 1 / slope or 0.
  // Far crossings only need to stay far, so the guess saturates at 2^30.
  int32_t crossingGuess(float inverse) const {
    const float root = -(value * inverse);
    const float limit = 1073741824.0f;
    return root >= limit    ? INT32_C(1073741824)
           : root <= -limit ? -INT32_C(1073741824)
                            : static_cast<int32_t>(root == root ? root : 0.0f);
  }
};

// The first offset in [low, high] where a rising edge passes, or high + 1.
// A guess inside the range is refined in place; one outside it means the
// crossing is far off, and the ends are tested first.
inline int32_t firstPassing(const EdgeLine& edge, int32_t low, int32_t high, int32_t guess) {
  if (guess < low || guess > high) {
    if (edge.passesAt(low)) return low;
    if (!edge.passesAt(high)) return high + 1;
    guess = low + 1;
  }
  int32_t offset = guess;
  if (edge.passesAt(offset)) {
    while (offset > low && edge.passesAt(offset - 1)) --offset;
    return offset;
  }
  while (offset < high) {
    if (edge.passesAt(++offset)) return offset;
  }
  return high + 1;
}

// The last offset in [low, high] where a falling edge passes, or low - 1.
inline int32_t lastPassing(const EdgeLine& edge, int32_t low, int32_t high, int32_t guess) {
  if (guess < low || guess > high) {
    if (edge.passesAt(high)) return high;
    if (!edge.passesAt(low)) return low - 1;
    guess = high - 1;
  }
  int32_t offset = guess;
  if (edge.passesAt(offset)) {
    while (offset < high && edge.passesAt(offset + 1)) ++offset;
    return offset;
  }
  while (offset > low) {
    if (edge.passesAt(--offset)) return offset;
  }
  return low - 1;
}
