#pragma once
// The host folders and files behind the guest's devices, the one rule that
// keeps a path inside its folder, the per-user data folder and the
// file-name-safe game identifier.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The six host paths of the booted program; the labels are those the
// debugger shows ("ELF", "ELF dir", "Host root", "CD root", "MC root",
// "CD image").
struct RuntimeIoPaths {
  std::filesystem::path elfPath;
  std::filesystem::path elfDirectory;
  std::filesystem::path hostRoot;
  std::filesystem::path cdRoot;
  std::filesystem::path mcRoot;
  std::filesystem::path cdImage;
};

// The process-wide record, created on first use with working-folder
// defaults. Written while the runtime initialises, read afterwards.
RuntimeIoPaths& runtimeIoPaths();
RuntimeIoPaths& runtimeIoPathsStorage();

// Stores a normalised copy; empty roots are filled from the ELF folder.
void setRuntimeIoPaths(const RuntimeIoPaths& paths);

// Absolute and lexically normal; an empty path stays empty.
std::filesystem::path normalizeHostPath(const std::filesystem::path& path);

// The per-user data folder; empty when the platform gives none, and nothing
// is kept then (never the working folder). Not created.
std::filesystem::path userDataDirectory();

// Keeps ASCII letters, digits, "-" and "_", turns "." into "_" and drops the
// rest; "ps2game" when nothing remains.
std::string sanitizeGameId(std::string_view id);

// How the elements of a path name host files: as written, or ignoring ASCII
// case where no file has the written name (disc files named in upper case).
enum class PathLetterCase { exact, ignored };

// The host path of `relative` below `root`, or nothing (with one line on
// standard error) when it would leave the root or cannot be checked: an
// absolute or drive path, a ".." element that climbs above the root, a
// symbolic link that leads outside, or 4096 characters or more. "a/../b" is
// folded to "b"; an empty path names the root itself. With
// PathLetterCase::ignored an element with no file of its written name takes
// the first entry of its folder whose name matches ignoring ASCII case.
std::optional<std::filesystem::path> containedHostPath(const std::filesystem::path& root, std::string_view relative,
                                                       PathLetterCase letterCase = PathLetterCase::exact);

// The file or folder that `relative` names below `root` with
// PathLetterCase::ignored, when something is there (links followed); nothing
// when the path would leave the root or names nothing. Disc files are named
// in upper case by the guest and often lie in lower case on the host.
std::optional<std::filesystem::path> existingHostPathIgnoringCase(const std::filesystem::path& root,
                                                                  std::string_view relative);

// A host path a save state recorded, absolute or relative to root, as the
// host path below root it names; nothing (with one line on standard error)
// when it lies elsewhere or names the root itself: a crafted state must not
// reach other host files.
std::optional<std::filesystem::path> savedHostPathInsideRoot(const std::filesystem::path& root,
                                                             const std::string& saved);

// True when hostPath, with every symbolic link on its way followed, lies in
// root; for host files found by listing the root's folders.
bool staysInsideRoot(const std::filesystem::path& root, const std::filesystem::path& hostPath);

// Where hostPath leads once every symbolic link on its way is followed, as
// far as it exists. A root or a path that cannot be followed (a link loop, a
// folder this process may not search) cannot be shown to stay inside, and
// its reason is the system's text.
enum class LinkedPlace { insideRoot, outsideRoot, rootUnresolved, pathUnresolved };
struct FollowedPath {
  LinkedPlace place = LinkedPlace::insideRoot;
  std::string reason;
};
FollowedPath followLinksBelow(const std::filesystem::path& root, const std::filesystem::path& hostPath);

// The line containedHostPath writes for a refused guest path, capped per run.
void reportRefusedGuestPath(const std::filesystem::path& root, std::string_view relative, const char* reason);
