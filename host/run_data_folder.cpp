#include "host/run_data_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace {

std::filesystem::path& runDataFolder() {
  static std::filesystem::path folder;
  return folder;
}

// A folder only this process knows the name of, readable by this user alone.
std::filesystem::path makePrivateFolder(const std::filesystem::path& parent) {
  std::string name = (parent / "vorlane-recomp-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

}  // namespace

void useRunDataFolderWithoutHome() {
  if (!platform::userDataFolder().empty() || !runDataFolder().empty()) return;
  const std::filesystem::path temporary = platform::temporaryFolder();
  const std::filesystem::path folder = makePrivateFolder(temporary);
  if (folder.empty() || !platform::setEnvironmentVariable("XDG_DATA_HOME", folder.string())) {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove(folder, ignored);
    std::fprintf(stderr,
                 "[io] No home folder (HOME unset or relative, none in the account entry) and no folder can be made in %s: "
                 "memory cards are kept beside the game, save states and settings in the working folder\n",
                 temporary.c_str());
    return;
  }
  runDataFolder() = folder;
  std::fprintf(stderr,
               "[io] No home folder (HOME unset or relative, none in the account entry): settings, memory cards and save "
               "states of this run are kept in %s and removed when it ends\n",
               folder.c_str());
}

void removeRunDataFolder() {
  if (runDataFolder().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(runDataFolder(), ignored);
  runDataFolder().clear();
}
