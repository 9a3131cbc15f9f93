#pragma once
// Runs code on a thread whose affinity mask holds only some of the processors
// this one may run on, as under `taskset -c 0-2`.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <thread>
#include <vector>

inline std::vector<int> allowedProcessors() {
  cpu_set_t allowed;
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return processors;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &allowed)) processors.push_back(processor);
  }
  return processors;
}

// Runs body on a thread limited to the first `count` allowed processors.
template <typename Body>
void onFirstProcessors(size_t count, Body body) {
  const std::vector<int> processors = allowedProcessors();
  std::thread([&] {
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (size_t i = 0; i < count; ++i) CPU_SET(processors[i], &narrowed);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    body();
  }).join();
}
