#pragma once
// Where the boot ELF is: the command-line argument, else the default boot file
// looked for around the working folder and the executable.

#include <filesystem>
#include <string>

// The default boot file, relative to a base folder.
inline constexpr const char* kDefaultBootElf = "game/pellowmire-pal/KOVA.04E";

struct BootElfSearch {
  std::string argument;  // empty when none was given
  std::filesystem::path workingFolder;
  std::filesystem::path executableFolder;
  std::filesystem::path defaultPath = kDefaultBootElf;
};

// The argument unchanged when given; otherwise the first existing regular file
// of: working / default, executable / default, executable / default's file
// name, then up to six ancestors of the executable's folder / default. When
// none exists, the normal form of working / default.
std::filesystem::path findBootElf(const BootElfSearch& search);

// findBootElf with the current working folder and the executable's folder.
std::filesystem::path resolveBootElfPath(const std::string& argument, const char* argv0);

// The running executable's folder; from argv[0] when the system cannot say,
// else the working folder.
std::filesystem::path executableDirectory(const char* argv0);
// The same with the executable's own path given (empty when unknown).
std::filesystem::path executableDirectoryFrom(const std::filesystem::path& executable, const char* argv0);
