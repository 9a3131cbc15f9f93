#pragma once
// The guest path resolver's record: the host folders behind "host0:" and
// "cdrom0:" with their current folders, and the current device. Only a
// loaded save state changes it; the debugger shows it.

#include <filesystem>
#include <mutex>
#include <string>

struct PathResolverState {
  bool initialized = false;
  std::filesystem::path hostBase;
  std::filesystem::path cdromBase;
  std::filesystem::path hostCwd;
  std::filesystem::path cdromCwd;
  std::string cwdDevice = "host0";
};

std::mutex& pathResolverMutex();
// Guarded by pathResolverMutex.
PathResolverState& pathResolverState();
