#pragma once

#include <atomic>

class PS2Runtime;

// How the game thread ended: finished is set last, whatever happened; failed
// tells an error in guest execution apart from a clean end.
struct GameThreadOutcome {
  std::atomic<bool> finished{false};
  std::atomic<bool> failed{false};
};

// Body of "GameThread": runs guest code until the scheduler stops, reporting
// an error on stderr and in the outcome.
void runGameThread(PS2Runtime* runtime, GameThreadOutcome* outcome);
