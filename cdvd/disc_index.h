#pragma once
// The disc's files by name and by LBN: a folder of host files, numbered by
// an ISO9660 image when one is configured, else by pseudo LBNs.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "cdvd/disc_paths.h"

inline constexpr uint32_t kCdSectorSize = 2048;
inline constexpr uint32_t kFirstPseudoLbn = 0x100000;

struct CdRegisteredFile {
  std::wstring hostPath;
  uint32_t sizeBytes = 0;
  uint32_t baseLbn = 0;
  uint32_t sectors = 1;
};

struct CdIsoEntry {
  uint32_t lbn = 0;
  uint32_t size = 0;
};

struct CdDiscIndex {
  std::unordered_map<std::string, CdRegisteredFile> registeredFiles;
  std::unordered_map<std::string, CdIsoEntry> isoPathIndex;
  std::unordered_map<std::string, CdIsoEntry> isoLeafIndex;
  std::unordered_map<std::string, std::wstring> looseIndex;
  std::unordered_map<std::string, std::wstring> looseLeafIndex;
  uint32_t nextPseudoLbn = kFirstPseudoLbn;
  bool looseIndexBuilt = false;
  std::wstring looseIndexRoot;
  bool isoIndexBuilt = false;
  std::wstring isoIndexImage;
};

// The process-wide index; changed on the game thread only.
CdDiscIndex& cdDiscIndex();
// Held while the registered files, the loose indexes, the pseudo-LBN counter
// or the image-size cache change, and by the debugger's snapshot.
std::mutex& cdRegisteredFilesMutex();

void cdBuildLooseIndex(const std::filesystem::path& root);
std::optional<CdIsoEntry> cdIsoLookup(const std::filesystem::path& image, const std::string& discPath);
// Finds and numbers the host file of a disc path; sets the drive's last error.
bool cdResolveFile(const std::string& name, CdRegisteredFile& out);
