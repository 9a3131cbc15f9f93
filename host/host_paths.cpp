/*
 * Keeps the process-wide record of host paths and turns relative guest paths into host paths below
 * a root. The record starts from the working folder, and setRuntimeIoPaths replaces it as a whole
 * after normalising each path and deriving the empty folders. containedHostPath judges a guest
 * path first by its text, then by where links lead, and reports a refusal on standard error.
 */
#include "host/host_paths.h"

#include <atomic>
#include <cstdio>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

fs::path currentFolderOrDot() {
  // The error_code overload does not throw, so a working folder that was deleted gives "." instead
  // of an exception.
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (error || current.empty()) return ".";
  return current.lexically_normal();
}

RuntimeIoPaths defaultPaths() {
  RuntimeIoPaths paths;
  paths.elfDirectory = currentFolderOrDot();
  paths.hostRoot = paths.elfDirectory;
  paths.cdRoot = paths.elfDirectory;
  paths.mcRoot = paths.elfDirectory / "mc0";
  return paths;
}

// A trailing separator leaves an empty last element after normalisation.
fs::path withoutTrailingSeparator(const fs::path& path) {
  fs::path result = path;
  // "/games/" becomes "/games", while a bare root such as "/" has no relative part and stays
  // whole.
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// Compares whole elements, not characters: "/data/cd/a" is inside "/data/cd", but "/data/cd2" is
// not. Equal paths count as inside.
bool isInside(const fs::path& root, const fs::path& candidate) {
  auto rootIt = root.begin();
  auto candidateIt = candidate.begin();
  for (; rootIt != root.end(); ++rootIt, ++candidateIt) {
    if (rootIt->empty()) continue;
    if (candidateIt == candidate.end() || *rootIt != *candidateIt) return false;
  }
  return true;
}

// A guest that retries a refused path must not flood the log.
constexpr int kEscapeReportLimit = 32;

void reportEscape(const fs::path& root, std::string_view relative, const char* reason) {
  static std::atomic<int> reported{0};
  // fetch_add returns the count before this call, so the first 32 reports print and the 33rd is
  // silent. All roots and reasons share the one count.
  if (reported.fetch_add(1, std::memory_order_relaxed) >= kEscapeReportLimit) return;
  std::fprintf(stderr, "[io] refused guest path '%.*s' outside %s: %s\n", static_cast<int>(relative.size()),
               relative.data(), root.string().c_str(), reason);
}

}  // namespace

RuntimeIoPaths& runtimeIoPaths() {
  static RuntimeIoPaths paths = defaultPaths();
  return paths;
}

RuntimeIoPaths& runtimeIoPathsStorage() { return runtimeIoPaths(); }

void setRuntimeIoPaths(const RuntimeIoPaths& paths) {
  RuntimeIoPaths completed{normalizeHostPath(paths.elfPath),  normalizeHostPath(paths.elfDirectory),
                           normalizeHostPath(paths.hostRoot), normalizeHostPath(paths.cdRoot),
                           normalizeHostPath(paths.mcRoot),   normalizeHostPath(paths.cdImage)};
  // The ELF folder is completed first because the roots below derive from it. With only elfPath
  // "/games/a/main.elf" given, hostRoot and cdRoot become "/games/a" and mcRoot "/games/a/mc0".
  if (completed.elfDirectory.empty() && !completed.elfPath.empty()) {
    completed.elfDirectory = completed.elfPath.parent_path();
  }
  if (completed.hostRoot.empty()) completed.hostRoot = completed.elfDirectory;
  if (completed.cdRoot.empty()) completed.cdRoot = completed.elfDirectory;
  if (completed.mcRoot.empty()) completed.mcRoot = completed.elfDirectory / "mc0";
  runtimeIoPaths() = completed;
}

fs::path normalizeHostPath(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return withoutTrailingSeparator(path.lexically_normal());
  return withoutTrailingSeparator(absolute.lexically_normal());
}

fs::path userDataDirectory() {
  fs::path folder = platform::userDataFolder();
  return folder.empty() ? fs::path(".") : folder;
}

std::string sanitizeGameId(std::string_view id) {
  std::string result;
  for (char c : id) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letterOrDigit || c == '-' || c == '_') {
      result.push_back(c);
    } else if (c == '.') {
      result.push_back('_');
    }
  }
  return result.empty() ? "ps2game" : result;
}

std::optional<fs::path> containedHostPath(const fs::path& root, std::string_view relative) {
  const fs::path guestPart(relative);
  // Joining a path that has a root can discard the host root, so it is refused before the join.
  if (guestPart.has_root_path()) {
    reportEscape(root, relative, "absolute path");
    return std::nullopt;
  }
  for (const fs::path& element : guestPart) {
    // Refused even where it would stay inside, as in "a/../b"; normalising first would erase the
    // element before this check.
    if (element == "..") {
      reportEscape(root, relative, "'..' element");
      return std::nullopt;
    }
  }
  const fs::path lexical = withoutTrailingSeparator((root / guestPart).lexically_normal());
  // Links are followed as far as the path exists; the rest stays lexical.
  std::error_code error;
  // Both sides are resolved, so a root that is itself reached through a link still matches the
  // files below it.
  const fs::path realRoot = fs::weakly_canonical(root, error);
  if (error) return lexical;
  const fs::path realTarget = fs::weakly_canonical(lexical, error);
  if (error) return lexical;
  if (!isInside(withoutTrailingSeparator(realRoot), withoutTrailingSeparator(realTarget))) {
    reportEscape(root, relative, "symbolic link");
    return std::nullopt;
  }
  return lexical;
}
