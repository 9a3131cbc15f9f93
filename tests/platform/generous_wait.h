#pragma once
// How long a test waits for what a working program does in a moment or in
// a few seconds: only a hang runs into it, also on a machine whose every
// core is busy with other work.

#include <chrono>
#include <functional>
#include <thread>

inline constexpr std::chrono::seconds kGenerousWait{60};

// Polls until the condition holds; false after the generous wait, so that no
// test can hang.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds pollEvery = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pollEvery);
  }
  return true;
}
