#pragma once
// The Vulkan drivers a test hands the loader by their ICD files: Mesa's
// software device, which every Vulkan test expects, or every other driver
// installed, which may find a GPU.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/platform/scoped_environment.h"

// The ICD files in the loader's system folders, in name order.
inline std::vector<std::filesystem::path> installedVulkanDriverFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Mesa's software device (lavapipe) names its ICD files "lvp_icd.<arch>.json".
inline bool isSoftwareVulkanDriverFile(const std::filesystem::path& file) {
  return file.filename().string().starts_with("lvp_icd");
}

// The files joined into the loader's list form; empty when none match.
inline std::string vulkanDriverFileList(bool software) {
  std::string list;
  for (const std::filesystem::path& file : installedVulkanDriverFiles()) {
    if (isSoftwareVulkanDriverFile(file) != software) continue;
    if (!list.empty()) list += ':';
    list += file.string();
  }
  return list;
}

// The variables through which a user's environment could add or filter drivers.
inline const std::vector<const char*>& vulkanDriverVariables() {
  static const std::vector<const char*> names = {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES",
                                                 "VK_LOADER_DRIVERS_SELECT", "VK_LOADER_DRIVERS_DISABLE"};
  return names;
}

// Gives the loader exactly these ICD files, under both the current and the
// older variable name.
inline void useVulkanDriverFiles(ScopedEnvironment& environment, const std::string& files) {
  for (const char* name : vulkanDriverVariables()) environment.unset(name);
  environment.set("VK_DRIVER_FILES", files);
  environment.set("VK_ICD_FILENAMES", files);
}
