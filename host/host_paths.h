#pragma once
// The host folders and files behind the guest's devices, the per-user data
// folder and the file-name-safe game identifier.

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

// The per-user data folder, or "." when the platform gives none. Not created.
std::filesystem::path userDataDirectory();

// Keeps ASCII letters, digits, "-" and "_", turns "." into "_" and drops the
// rest; "ps2game" when nothing remains.
std::string sanitizeGameId(std::string_view id);

// The host path of `relative` below `root`, or nothing (with one line on
// standard error) when it would leave the root: an absolute path, a ".."
// element or a symbolic link that leads outside.
std::optional<std::filesystem::path> containedHostPath(const std::filesystem::path& root, std::string_view relative);
