#pragma once
// The disc drive's record in save states, and a copy of the drive's state
// for the debugger.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CdStatusFile {
  std::string key;
  std::wstring hostPath;
  uint32_t sizeBytes = 0;
  uint32_t baseLbn = 0;
  uint32_t sectors = 0;
};

struct CdStatusSnapshot {
  bool initialized = false;
  int32_t lastError = 0;
  uint32_t mediaMode = 0;
  uint32_t currentLbn = 0;
  uint32_t streamEndLbn = 0;
  uint32_t nextPseudoLbn = 0;
  uint64_t imageSize = 0;
  bool imageSizeValid = false;
  std::wstring resolvedRoot;
  std::wstring imagePath;
  std::wstring imageSizePath;
  std::wstring looseIndexRoot;
  bool looseIndexBuilt = false;
  size_t looseLeafCount = 0;
  size_t looseCount = 0;
  // Sorted by base LBN.
  std::vector<CdStatusFile> registeredFiles;
};

void cdSaveState(std::vector<uint8_t>& out);
// Replaces the drive, index and stream state, or changes nothing and returns false.
bool cdLoadState(const uint8_t* data, size_t length, size_t& offset);
CdStatusSnapshot cdGetStatusSnapshot();
