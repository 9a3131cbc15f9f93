#include <cstdlib>

#include "platform/platform.h"

namespace platform {
namespace {

std::filesystem::path environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return {};
  return std::filesystem::path(value);
}

// The XDG base-directory rules ignore relative paths in these variables.
std::filesystem::path absoluteEnvironmentFolder(const char* name) {
  std::filesystem::path folder = environmentFolder(name);
  return folder.is_absolute() ? folder : std::filesystem::path();
}

std::filesystem::path dataHome() {
  if (std::filesystem::path folder = environmentFolder("LOCALAPPDATA"); !folder.empty()) return folder;
  if (std::filesystem::path folder = absoluteEnvironmentFolder("XDG_DATA_HOME"); !folder.empty()) return folder;
  if (std::filesystem::path home = absoluteEnvironmentFolder("HOME"); !home.empty()) {
    return home / ".local" / "share";
  }
  return {};
}

}  // namespace

std::filesystem::path userDataFolder() {
  std::filesystem::path home = dataHome();
  if (home.empty()) return {};
  return home / "vorlane-recomp";
}

std::filesystem::path temporaryFolder() {
  if (std::filesystem::path folder = environmentFolder("TEMP"); !folder.empty()) return folder;
  if (std::filesystem::path folder = environmentFolder("TMPDIR"); !folder.empty()) return folder;
  return "/tmp";
}

}  // namespace platform
