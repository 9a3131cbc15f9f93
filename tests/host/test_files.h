/*
 * Reads and writes whole files in binary mode, so bytes stay exact; a file that cannot be opened
 * reads as empty.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string readTextFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

inline void writeTextFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}
