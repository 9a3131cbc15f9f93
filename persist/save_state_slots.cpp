/*
 * Builds a slot's path from the root folder, the game's id and the slot number, clamped to 1
 * through 99: slot 0 gives slot1.ps2state and slot 120 gives slot99.ps2state.
 */
#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/host_paths.h"
#include "persist/machine_state.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kFirstSlot = 1;
constexpr int32_t kLastSlot = 99;

std::filesystem::path saveStateRoot() {
  const char* configured = std::getenv("VORLANE_SAVESTATE_DIR");
  // Empty text counts as unset.
  if (configured != nullptr && configured[0] != '\0') return configured;
  return userDataDirectory() / "savestates";
}

}  // namespace

std::filesystem::path PS2Runtime::saveStateSlotPath(int32_t slot) const {
  const int32_t number = std::clamp(slot, kFirstSlot, kLastSlot);
  return saveStateRoot() / sanitizeGameId(saveStateGameId(*this)) / ("slot" + std::to_string(number) + ".ps2state");
}
