/*
 * Tries the disc image, the data folder and the two memory card folders through the platform layer
 * and writes one line for each that fails. Neither report returns a result, so the caller goes on
 * either way.
 */
#include "host/start_reports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/host_paths.h"
#include "persist/memory_card.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

bool liesInside(const fs::path& path, const fs::path& folder) {
  // An empty result means no relative path exists, as between different roots. The folder itself
  // gives "." and counts as inside, while "../x" does not.
  const fs::path relative = normalizeHostPath(path).lexically_relative(normalizeHostPath(folder));
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

void reportUnreadableDiscImage(std::ostream& out) {
  const char* image = std::getenv("VORLANE_ISO_PATH");
  if (image == nullptr || image[0] == '\0') return;
  platform::FileOpenFailure failure;
  std::FILE* file = platform::openRegularFile(image, "rb", &failure);
  if (file != nullptr) {
    std::fclose(file);
    return;
  }
  out << "[io] Cannot read the disc image " << image << ": " << failure.reason << std::endl;
}

void reportUnusableFolders(std::ostream& out) {
  const fs::path dataFolder = platform::userDataFolder();
  const std::string dataReason = dataFolder.empty() ? std::string() : platform::unusableFolderReason(dataFolder);
  if (!dataReason.empty()) {
    out << "[io] Cannot keep files in the data folder " << dataFolder.string() << ": " << dataReason << std::endl;
  }
  for (const int port : {0, 1}) {
    const fs::path card = mcCardRoot(port);
    // A card inside the broken data folder fails for the same cause, so one fault does not give
    // three lines.
    if (!dataReason.empty() && liesInside(card, dataFolder)) continue;
    const std::string reason = platform::unusableFolderReason(card);
    if (!reason.empty()) {
      out << "[MC] Memory card " << port + 1 << " cannot be kept in " << card.string() << ": " << reason << std::endl;
    }
  }
}
