#pragma once
// Brings a nesting counter back down when a scope is left, also by an
// exception; the caller raises it before entering.

#include <cstdint>

class DepthCounterGuard {
 public:
  explicit DepthCounterGuard(uint32_t& counter) : counter(counter) {}
  ~DepthCounterGuard() { --counter; }
  DepthCounterGuard(const DepthCounterGuard&) = delete;
  DepthCounterGuard& operator=(const DepthCounterGuard&) = delete;

 private:
  uint32_t& counter;
};
