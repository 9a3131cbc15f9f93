/*
 * Maps a slot number to a file under the save-state root, in a folder per game, and sweeps
 * leftover temporary files from that root and from the folders directly in it.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "common/host_paths.h"
#include "persist/machine/machine_state.h"
#include "platform/platform.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kFirstSlot = 1;
constexpr int32_t kLastSlot = 99;

std::filesystem::path saveStateRoot() {
  const char* configured = std::getenv("VORLANE_SAVESTATE_DIR");
  // A variable set to empty text counts as unset.
  if (configured != nullptr && configured[0] != '\0') return configured;
  const std::filesystem::path dataFolder = userDataDirectory();
  return dataFolder.empty() ? std::filesystem::path() : dataFolder / "savestates";
}

bool isSlotFile(std::string_view name) { return name.ends_with(".ps2state"); }

}  // namespace

void removeSaveStateTemporariesOfEndedProcesses() {
  const std::filesystem::path root = saveStateRoot();
  if (root.empty()) return;
  platform::removeTemporariesOfEndedProcesses(root, ".tmp", isSlotFile);
  std::error_code error;
  // With the error code, a root that does not exist gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    std::error_code ignored;
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      platform::removeTemporariesOfEndedProcesses(entry.path(), ".tmp", isSlotFile);
    }
  }
}

std::filesystem::path PS2Runtime::saveStateSlotPath(int32_t slot) const {
  const int32_t number = std::clamp(slot, kFirstSlot, kLastSlot);
  const std::filesystem::path root = saveStateRoot();
  // An empty path means that no root is known; readSaveStateSummary and writeSaveStateFile both
  // stop on it.
  if (root.empty()) return {};
  return root / sanitizeGameId(saveStateGameId(*this)) / ("slot" + std::to_string(number) + ".ps2state");
}
