#pragma once
// Files that are there and cannot be read, made in place for a test: one of
// mode 000 (which root reads all the same, so it cannot be made for root) and
// a link to itself, which no one can open.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

struct UnreadableFile {
  const char* kind;
  const char* reason;  // the system's text for the failed open
  // False when this kind cannot be made for the user the test runs as.
  bool (*make)(const std::filesystem::path& path);
};

inline const UnreadableFile kUnreadableFiles[] = {
    {"mode 000", "Permission denied",
     [](const std::filesystem::path& path) {
       std::ofstream(path, std::ios::binary) << "[display]\nfps=45\n";
       return ::chmod(path.c_str(), 0) == 0 && ::geteuid() != 0;
     }},
    {"link to itself", "Too many levels of symbolic links",
     [](const std::filesystem::path& path) {
       std::filesystem::create_symlink(path.filename(), path);
       return true;
     }},
};

// What is at the path, link or file, to tell that nothing replaced it.
inline std::string unreadableFileState(const std::filesystem::path& path) {
  if (std::filesystem::is_symlink(path)) return "link to " + std::filesystem::read_symlink(path).string();
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "nothing";
  return "file of mode " + std::to_string(status.st_mode & 07777) + ", inode " + std::to_string(status.st_ino);
}
