// Formatting empties a card folder, which the user names on the command
// line: "--mc0 ~" must not become a way to wipe the home folder.

#include <cstdio>
#include <system_error>
#include <vector>

#include "common/host_paths.h"
#include "persist/card_writes.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

fs::path resolvedPath(const fs::path& path) {
  const fs::path absolute = normalizeHostPath(path);
  std::error_code error;
  const fs::path real = fs::weakly_canonical(absolute, error);
  return error ? absolute : real;
}

// True when `path` is `folder` or lies below it.
bool holds(const fs::path& folder, const fs::path& path) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

bool refuse(const fs::path& card, const char* reason) {
  std::fprintf(stderr, "[MC] Error: refusing to format '%s': %s\n", card.c_str(), reason);
  return false;
}

}  // namespace

bool mcIsClearableCardFolder(const fs::path& card) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(card, error))) return refuse(card, "it is a symbolic link");
  const fs::path real = resolvedPath(card);
  if (real == real.root_path()) return refuse(card, "it is the file-system root");
  const fs::path home = platform::homeFolder();
  if (!home.empty() && holds(real, resolvedPath(home))) {
    return refuse(card, "it holds the home folder");
  }
  const fs::path working = fs::current_path(error);
  if (!error && holds(real, resolvedPath(working))) return refuse(card, "it holds the working folder");
  return true;
}

void mcClearFolder(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
  for (const fs::path& entry : entries) fs::remove_all(entry, error);
}
