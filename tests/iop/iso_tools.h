#pragma once
// Disc images made and read by xorriso, the reference for every layout the
// disc modules walk: an image of a folder, each file's extent as xorriso
// reports it, and the files extracted again.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct IsoReportedFile {
  uint32_t lba = 0;
  uint32_t blocks = 0;
  uint64_t size = 0;
  bool operator==(const IsoReportedFile&) const = default;
};

inline std::string quotedPath(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// An ISO9660 image of the folder with names of up to 31 characters.
inline bool makeIsoImage(const std::filesystem::path& folder, const std::filesystem::path& image) {
  const std::string command = std::string(HALVORSUND_XORRISO) + " -as mkisofs -quiet -l -o " + quotedPath(image) + " " +
                              quotedPath(folder) + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Every file of the image by its path ("/SUB/DATA.BIN", no version).
inline std::map<std::string, IsoReportedFile> reportIsoFiles(const std::filesystem::path& image) {
  const std::string command =
      std::string(HALVORSUND_XORRISO) + " -indev " + quotedPath(image) + " -find / -exec report_lba -- 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::map<std::string, IsoReportedFile> files;
  char line[1024];
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    unsigned extent = 0;
    IsoReportedFile file;
    unsigned long long size = 0;
    char path[900] = {};
    if (std::sscanf(line, "File data lba: %u , %u , %u , %llu , '%899[^']'", &extent, &file.lba, &file.blocks, &size,
                    path) == 5) {
      file.size = size;
      files[path] = file;
    }
  }
  return files;
}

inline bool extractIsoImage(const std::filesystem::path& image, const std::filesystem::path& folder) {
  const std::string command = std::string(HALVORSUND_XORRISO) + " -osirrox on -indev " + quotedPath(image) +
                              " -extract / " + quotedPath(folder) + " 2>/dev/null >/dev/null";
  return std::system(command.c_str()) == 0;
}

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
