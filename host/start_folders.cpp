#include "host/start_folders.h"

#include <algorithm>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// What cannot be looked at counts as there, so that it is never removed.
bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

}  // namespace

FoldersThisStartMayMake::FoldersThisStartMayMake(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    for (fs::path path = folder.lexically_normal(); !path.empty() && !pathExists(path); path = path.parent_path()) {
      if (std::find(missing_.begin(), missing_.end(), path) == missing_.end()) {
        missing_.push_back(path);
        platform::removeIfStartStopsWhileEmpty(path);
      }
      if (path == path.parent_path()) break;
    }
  }
  // A folder comes before its parent: a longer path of a chain lies deeper.
  std::sort(missing_.begin(), missing_.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
}

void FoldersThisStartMayMake::removeThoseLeftEmpty() const {
  for (const fs::path& folder : missing_) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() != fs::file_type::directory) continue;
    if (fs::is_empty(folder, error) && !error) fs::remove(folder, error);
  }
}
