/*
 * Settles which ELF to boot. resolveBootElfPath gathers the folders to search, and findBootElf
 * turns them into an ordered list of candidates and takes the first that is a regular file. The
 * executable's folder comes from the platform, with argv[0] and then the working folder as
 * fallbacks.
 */
#include "host/boot_elf_path.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "common/env_flags.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAncestorFolders = 6;

bool isRegularFile(const fs::path& path) {
  // A status that cannot be read counts as no match, so the search moves on instead of throwing.
  std::error_code error;
  return fs::is_regular_file(fs::status(path, error)) && !error;
}

std::vector<fs::path> bootCandidates(const BootElfSearch& search) {
  std::vector<fs::path> candidates{(search.workingFolder / search.defaultPath).lexically_normal(),
                                   (search.executableFolder / search.defaultPath).lexically_normal()};
  if (!search.defaultPath.filename().empty()) {
    candidates.push_back((search.executableFolder / search.defaultPath.filename()).lexically_normal());
  }
  fs::path folder = search.executableFolder;
  for (int i = 0; i < kAncestorFolders; ++i) {
    const fs::path parent = folder.parent_path();
    // The root is its own parent and a bare relative name has an empty one: from /a/b the loop
    // tries /a and /, then stops.
    if (parent.empty() || parent == folder) break;
    candidates.push_back((parent / search.defaultPath).lexically_normal());
    folder = parent;
  }
  return candidates;
}

}  // namespace

fs::path findBootElf(const BootElfSearch& search) {
  const bool trace = isDiagnosticOutputOn();
  // A given argument is not checked for existence, so a mistyped path is not swapped for the
  // default file.
  if (!search.argument.empty()) {
    if (trace) std::puts("Using argv boot path");
    return fs::path(search.argument);
  }
  if (trace) std::puts("Using default boot file");
  for (const fs::path& candidate : bootCandidates(search)) {
    if (isRegularFile(candidate)) return candidate;
  }
  return (search.workingFolder / search.defaultPath).lexically_normal();
}

fs::path resolveBootElfPath(const std::string& argument, const char* argv0) {
  BootElfSearch search;
  search.argument = argument;
  if (argument.empty()) {
    search.workingFolder = fs::current_path();
    search.executableFolder = executableDirectory(argv0);
  }
  return findBootElf(search);
}

fs::path executableDirectory(const char* argv0) { return executableDirectoryFrom(platform::executablePath(), argv0); }

fs::path executableDirectoryFrom(const fs::path& executable, const char* argv0) {
  if (!executable.empty()) return executable.parent_path();
  if (argv0 != nullptr && argv0[0] != '\0') {
    std::error_code error;
    // A bare name resolves against the working folder; links are followed in the part of the path
    // that exists.
    const fs::path canonical = fs::weakly_canonical(fs::absolute(fs::path(argv0), error), error);
    if (!error && canonical.has_parent_path()) return canonical.parent_path();
  }
  return fs::current_path();
}
