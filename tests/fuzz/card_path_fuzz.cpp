// A guest's memory-card path (the first byte picks the port, the rest is the
// path): normalised, it never names "." or "..", and its host path is the
// card folder or lies below it.
#include <filesystem>
#include <mutex>
#include <string>

#include "common/host_paths.h"
#include "persist/card_paths.h"
#include "persist/card_store.h"
#include "persist/memory_card.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TemporaryFolder folder;
  static const bool configured = [] {
    RuntimeIoPaths paths;
    paths.mcRoot = folder.path() / "mc0";
    setRuntimeIoPaths(paths);
    return true;
  }();
  fuzzCheck(configured, "the card root is set");
  if (size == 0) return 0;
  const int port = data[0] % 3;
  const std::string guestPath(reinterpret_cast<const char*>(data + 1), size - 1);
  std::lock_guard lock(mcStore().mutex);
  const std::string normalized = mcNormalizeGuestPath(port, guestPath);
  fuzzCheck(!normalized.empty() && normalized.front() == '/', "a normalised path starts at the root");
  for (const std::string& component : mcSplitGuestPath(normalized)) {
    fuzzCheck(component != "." && component != "..", "no dot components");
  }
  const std::filesystem::path relative = mcHostPath(port, normalized).lexically_relative(mcCardRoot(port));
  fuzzCheck(!relative.empty() && *relative.begin() != "..", "the host path stays in the card");
  return 0;
}
