/*
 * Gives a run without a data folder a temporary one and deletes it at the end. The path held in
 * runDataFolder() links the two calls: an empty path means no folder was adopted, so removal does
 * nothing, while a set path stops a second folder from being made.
 */
#include "host/run_data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace {

std::filesystem::path& runDataFolder() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

void useRunDataFolderWithoutHome() {
  if (!platform::userDataFolder().empty() || !runDataFolder().empty()) return;
  const std::filesystem::path temporary = platform::temporaryFolder();
  const std::filesystem::path folder = platform::makePrivateFolderRemovedIfStartStops(temporary, "vorlane-recomp-");
  // Taken straight after the failed creation, before a later call can change errno.
  const std::string reason = folder.empty() ? std::strerror(errno) : "its name cannot be handed on";
  if (folder.empty() || !platform::setEnvironmentVariable("XDG_DATA_HOME", folder.string())) {
    std::error_code ignored;
    // The folder was made but could not be published through XDG_DATA_HOME; it is dropped again.
    if (!folder.empty()) std::filesystem::remove(folder, ignored);
    std::fprintf(stderr,
                 "[io] No home folder (HOME unset or relative, none in the account entry) and no folder can be made in %s "
                 "(%s): settings, memory cards and save states of this run cannot be kept\n",
                 temporary.c_str(), reason.c_str());
    return;
  }
  // Recorded after both steps succeeded, so removal deletes no folder the run did not adopt.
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
