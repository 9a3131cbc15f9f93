/*
 * Keeps the process's host paths and confines guest-supplied paths to a root folder.
 * containedHostPath does this in two stages: the path text is folded and refused if it is
 * absolute, too long or climbs out, then the joined path is resolved through symbolic links and
 * compared with the resolved root. Saved host paths and case-insensitive lookups go through the
 * same function. The record behind runtimeIoPaths is shared without a lock, so it has to be set
 * before other threads read it.
 */
#include "common/host_paths.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

fs::path currentFolderOrDot() {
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
  // "/a/b/" has an empty file name and becomes "/a/b". A bare "/" has no file name either, but
  // also no relative part, and is kept.
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// Compares whole elements, not characters, so "/data2" is not inside "/data"; a path equal to the
// root counts as inside. Both paths must already be normalised.
bool isInside(const fs::path& root, const fs::path& candidate) {
  auto rootIt = root.begin();
  auto candidateIt = candidate.begin();
  for (; rootIt != root.end(); ++rootIt, ++candidateIt) {
    if (rootIt->empty()) continue;
    if (candidateIt == candidate.end() || *rootIt != *candidateIt) return false;
  }
  return true;
}

// The platform's longest path counts its terminator.
constexpr size_t kMaxRelativePathLength = 4095;

// A guest that retries a refused path must not flood the log.
constexpr int kEscapeReportLimit = 32;

// Where the platform knows no drive letters, "C:" is an ordinary element without a root path, so
// the absolute-path test does not catch it.
bool isDrivePrefix(const fs::path& element) {
  const std::string text = element.string();
  const unsigned char letter = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  return text.size() == 2 && text[1] == ':' && std::isalpha(letter);
}

// Why the lexical path cannot stay below any root; null when it can.
const char* lexicalEscape(std::string_view relative, const fs::path& folded) {
  if (relative.size() > kMaxRelativePathLength) return "path too long";
  if (folded.has_root_path()) return "absolute path";
  if (!folded.empty() && isDrivePrefix(*folded.begin())) return "drive path";
  // In a normalised relative path ".." is left only where it climbs above the start: "a/b/../c"
  // folds to "a/c", but "a/../../b" folds to "../b".
  for (const fs::path& element : folded) {
    if (element == "..") return "'..' element";
  }
  return nullptr;
}

// Why the path cannot be shown to stay inside; null when it can.
const char* linkEscape(const fs::path& root, const fs::path& hostPath) {
  switch (followLinksBelow(root, hostPath).place) {
    case LinkedPlace::insideRoot: return nullptr;
    case LinkedPlace::outsideRoot: return "symbolic link";
    case LinkedPlace::rootUnresolved: return "root cannot be resolved";
    case LinkedPlace::pathUnresolved: return "path cannot be resolved";
  }
  return nullptr;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first entry of folder named like element ignoring ASCII case; nothing
// when there is none or the folder cannot be listed.
std::optional<fs::path> entryIgnoringCase(const fs::path& folder, const fs::path& element) {
  const std::string wanted = lowerAscii(element.string());
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // The listing order is unspecified, so if "A.bin" and "a.BIN" both exist, either may be
    // returned for "a.bin".
    if (lowerAscii(it->path().filename().string()) == wanted) return it->path();
  }
  return std::nullopt;
}

// Walks down from root one element at a time, keeping the written name where it exists and taking
// a matching entry where it does not. With only "system.cnf" on disk, "SYSTEM.CNF" becomes
// "system.cnf"; with neither, the written name is kept so that a new file can be created under it.
fs::path joinIgnoringCase(const fs::path& root, const fs::path& folded) {
  fs::path current = root;
  bool listing = true;
  for (const fs::path& element : folded) {
    const fs::path written = current / element;
    std::error_code error;
    // symlink_status looks at the entry itself, so a dangling link counts as present and its
    // written name is used.
    if (listing && !fs::exists(fs::symlink_status(written, error))) {
      if (std::optional<fs::path> entry = entryIgnoringCase(current, element)) {
        current = *entry;
        continue;
      }
      // Nothing below a missing element can be listed either.
      listing = false;
    }
    current = written;
  }
  return current;
}

}  // namespace

RuntimeIoPaths& runtimeIoPaths() {
  static RuntimeIoPaths paths = defaultPaths();
  return paths;
}

RuntimeIoPaths& runtimeIoPathsStorage() { return runtimeIoPaths(); }

void setRuntimeIoPaths(const RuntimeIoPaths& paths) {
  // The fields are filled by position and share one type, so this order must match the declaration
  // of RuntimeIoPaths; a swap would still compile.
  RuntimeIoPaths completed{normalizeHostPath(paths.elfPath),  normalizeHostPath(paths.elfDirectory),
                           normalizeHostPath(paths.hostRoot), normalizeHostPath(paths.cdRoot),
                           normalizeHostPath(paths.mcRoot),   normalizeHostPath(paths.cdImage)};
  // The ELF folder has to be settled first, because the three roots below fall back to it.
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
  // Without a usable working folder the path cannot be made absolute; it is still normalised.
  if (error) return withoutTrailingSeparator(path.lexically_normal());
  return withoutTrailingSeparator(absolute.lexically_normal());
}

fs::path userDataDirectory() { return platform::userDataFolder(); }

// "SLUS_123.45" becomes "SLUS_123_45", and separators such as "/" are dropped, so the result is
// always a single path element.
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

std::optional<fs::path> savedHostPathInsideRoot(const fs::path& root, const std::string& saved) {
  const fs::path path(saved);
  // With root "/d", an absolute "/d/a/b" becomes "a/b", while "/e/x" becomes "../e/x" and is
  // refused below. The comparison is purely textual, so root should be normalised already.
  const fs::path inside = path.is_absolute() ? path.lexically_normal().lexically_relative(root) : path.lexically_normal();
  // The root itself is no file of it.
  if (inside.empty() || inside == "." || *inside.begin() == "..") {
    std::fprintf(stderr, "[io] refused saved host file '%s' outside %s\n", saved.c_str(), root.string().c_str());
    return std::nullopt;
  }
  // The textual test above does not follow links; this call does, and it also applies the length
  // limit.
  return containedHostPath(root, path.is_absolute() ? inside.string() : saved);
}

bool staysInsideRoot(const fs::path& root, const fs::path& hostPath) {
  return linkEscape(root, hostPath) == nullptr;
}

// Links are followed as far as the path exists; the rest stays lexical.
FollowedPath followLinksBelow(const fs::path& root, const fs::path& hostPath) {
  std::error_code error;
  // The root is resolved as well: if it is itself reached through a link, the target's real path
  // would otherwise never begin with it.
  const fs::path realRoot = fs::weakly_canonical(root, error);
  if (error) return {LinkedPlace::rootUnresolved, error.message()};
  const fs::path realTarget = fs::weakly_canonical(hostPath, error);
  if (error) return {LinkedPlace::pathUnresolved, error.message()};
  if (!isInside(withoutTrailingSeparator(realRoot), withoutTrailingSeparator(realTarget))) {
    return {LinkedPlace::outsideRoot, {}};
  }
  // A default FollowedPath means insideRoot with no reason.
  return {};
}

void reportRefusedGuestPath(const fs::path& root, std::string_view relative, const char* reason) {
  // One count serves the whole process, whatever the root or reason. Only the count matters, so
  // relaxed ordering is enough.
  static std::atomic<int> reported{0};
  if (reported.fetch_add(1, std::memory_order_relaxed) >= kEscapeReportLimit) return;
  // The view need not end in a zero byte, so its length is passed along with it.
  std::fprintf(stderr, "[io] refused guest path '%.*s' outside %s: %s\n", static_cast<int>(relative.size()),
               relative.data(), root.string().c_str(), reason);
}

std::optional<fs::path> containedHostPath(const fs::path& root, std::string_view relative, PathLetterCase letterCase) {
  fs::path folded = fs::path(relative).lexically_normal();
  // "a/.." normalises to ".", while an empty path stays empty; both are made empty here and name
  // the root.
  if (folded == ".") folded.clear();
  // Must precede the join: joining an absolute path with "/" would discard the root altogether.
  if (const char* reason = lexicalEscape(relative, folded)) {
    reportRefusedGuestPath(root, relative, reason);
    return std::nullopt;
  }
  const fs::path joined = letterCase == PathLetterCase::ignored ? joinIgnoringCase(root, folded) : root / folded;
  // Joining an empty path leaves a trailing separator on the root, which is removed here.
  const fs::path lexical = withoutTrailingSeparator(joined.lexically_normal());
  // Checked after the join because an entry chosen by ignoring case may itself be a link that
  // leads outside.
  if (const char* reason = linkEscape(root, lexical)) {
    reportRefusedGuestPath(root, relative, reason);
    return std::nullopt;
  }
  return lexical;
}

std::optional<fs::path> existingHostPathIgnoringCase(const fs::path& root, std::string_view relative) {
  std::optional<fs::path> found = containedHostPath(root, relative, PathLetterCase::ignored);
  std::error_code error;
  // exists follows links, so a dangling link counts as nothing there, and so does an error.
  if (!found || !fs::exists(*found, error)) return std::nullopt;
  return found;
}
