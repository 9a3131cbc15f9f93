#pragma once
// How long a test waits for what a working program does in a moment or in
// a few seconds: only a hang runs into it, also on a machine whose every
// core is busy with other work.

#include <chrono>

inline constexpr std::chrono::seconds kGenerousWait{60};
