/*
 * Works out per-user and temporary folders from environment variables, with the account database
 * and /tmp as fallbacks. Each lookup returns an empty path for "not found", and the callers try
 * the next source on that. The folders are only named here, not checked for existence.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// A variable set to an empty string counts as unset.
std::filesystem::path environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return {};
  return std::filesystem::path(value);
}

// A relative folder would put the user's files under whatever folder the
// program was started in, so it counts as unset, as the XDG base-directory
// rules have it for their variables.
std::filesystem::path absoluteOrNone(const std::filesystem::path& folder) {
  return folder.is_absolute() ? folder : std::filesystem::path();
}

std::filesystem::path absoluteEnvironmentFolder(const char* name) { return absoluteOrNone(environmentFolder(name)); }

constexpr size_t kFirstAccountBufferBytes = 4096;
constexpr size_t kLargestAccountBufferBytes = 1 << 20;

// The buffer doubles while the entry doesn't fit, from 4096 bytes up to 1 MiB, which takes eight
// steps at most.
std::filesystem::path accountHomeFolder() {
  std::vector<char> buffer(kFirstAccountBufferBytes);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < kLargestAccountBufferBytes) {
    buffer.resize(buffer.size() * 2);
  }
  // An account without an entry gives no error, only a null found.
  if (error != 0 || found == nullptr || entry.pw_dir == nullptr) return {};
  // pw_dir points into buffer, so the path must be built before this function returns.
  return absoluteOrNone(entry.pw_dir);
}

std::filesystem::path dataHome() {
  if (std::filesystem::path folder = localAppDataFolder(); !folder.empty()) return folder;
  if (std::filesystem::path folder = absoluteEnvironmentFolder("XDG_DATA_HOME"); !folder.empty()) return folder;
  if (std::filesystem::path home = homeFolder(); !home.empty()) return home / ".local" / "share";
  return {};
}

}  // namespace

std::filesystem::path localAppDataFolder() { return absoluteEnvironmentFolder("LOCALAPPDATA"); }

std::filesystem::path homeFolder() {
  if (std::filesystem::path home = absoluteEnvironmentFolder("HOME"); !home.empty()) return home;
  return accountHomeFolder();
}

std::filesystem::path userDataFolder() {
  std::filesystem::path home = dataHome();
  // Joining the name to an empty path would give a relative folder, below wherever the program was
  // started.
  if (home.empty()) return {};
  return home / "vorlane-recomp";
}

// Unlike the other lookups, this one always has an answer.
std::filesystem::path temporaryFolder() {
  if (std::filesystem::path folder = absoluteEnvironmentFolder("TEMP"); !folder.empty()) return folder;
  if (std::filesystem::path folder = absoluteEnvironmentFolder("TMPDIR"); !folder.empty()) return folder;
  return "/tmp";
}

}  // namespace platform
