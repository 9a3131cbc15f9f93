/*
 * Declares the drive state shared by the disc calls, with functions that choose a source for a
 * sector, read it, and describe a file to the guest.
 */
#pragma once
// The drive globals and the sector reader behind the guest's disc calls.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cdvd/disc_index.h"

class PS2Runtime;

struct CdDriveState {
  bool initialized = false;
  // 0 after a success, -1 after a failure; later reads overwrite it.
  int32_t lastError = 0;
  uint32_t mediaMode = 0;
  uint32_t currentLbn = 0;
  uint64_t imageSize = 0;
  bool imageSizeValid = false;
  // The path imageSize was taken for; another path makes cdImageSectorCount ask again.
  std::wstring imageSizePath;
};

CdDriveState& cdDriveState();

std::filesystem::path cdResolveRoot();
bool cdReadHostSectors(const std::filesystem::path& path, uint64_t byteOffset, uint8_t* destination,
                       size_t byteCount);
bool cdReadSectors(uint32_t lbn, uint32_t sectorCount, uint8_t* destination, size_t byteCount);
std::optional<uint64_t> cdImageSectorCount();
bool cdIsLbnKnown(uint32_t lbn);
bool cdFillCdlFile(uint8_t* mainRam, uint32_t guestAddress, const std::string& guestName,
                   const CdRegisteredFile& file);

std::string sanitizeForLog(const std::string& text);
