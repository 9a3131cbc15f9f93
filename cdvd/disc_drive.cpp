/*
 * Serves sector reads from one of two sources: the host file registered over the wanted sector, or
 * else the disc image at the same sector number. Both paths end in cdReadHostSectors, which fills
 * the caller's buffer and records the outcome in the shared drive state. The remaining functions
 * find the disc folder, count the image's sectors, lay out a file record in guest memory and clean
 * text for the log.
 */
#include "cdvd/disc_drive.h"

#include <cstring>
#include <iostream>
#include <system_error>

#include "common/guest_address_map.h"
#include "common/host_paths.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const CdRegisteredFile* registeredFileHolding(uint32_t lbn) {
  // The end is summed in 64 bits so a file near the top of the range cannot wrap; base 100 with 3
  // sectors holds 100 to 102.
  for (const auto& [key, file] : cdDiscIndex().registeredFiles) {
    if (lbn >= file.baseLbn && uint64_t{lbn} < uint64_t{file.baseLbn} + file.sectors) return &file;
  }
  return nullptr;
}

}  // namespace

CdDriveState& cdDriveState() {
  static CdDriveState state;
  return state;
}

fs::path cdResolveRoot() {
  const RuntimeIoPaths& paths = runtimeIoPaths();
  if (!paths.cdRoot.empty()) return paths.cdRoot;
  if (!paths.elfDirectory.empty()) return paths.elfDirectory;
  std::error_code error;
  fs::path current = fs::current_path(error);
  return error || current.empty() ? fs::path(".") : current;
}

bool cdReadHostSectors(const fs::path& path, uint64_t byteOffset, uint8_t* destination, size_t byteCount) {
  CdDriveState& drive = cdDriveState();
  if (destination == nullptr) {
    drive.lastError = -1;
    return false;
  }
  if (byteCount == 0) {
    drive.lastError = 0;
    return true;
  }
  // Zeroed first because a short read still succeeds: 4096 bytes asked of a 3000-byte file leave
  // 1096 zeros at the end.
  std::memset(destination, 0, byteCount);
  platform::RegularFileStream file(path);
  if (file) file.seekg(static_cast<std::streamoff>(byteOffset));
  if (!file) {
    drive.lastError = -1;
    return false;
  }
  file.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(byteCount));
  drive.lastError = 0;
  return true;
}

std::optional<uint64_t> cdImageSectorCount() {
  const fs::path& image = runtimeIoPaths().cdImage;
  if (image.empty()) return std::nullopt;
  CdDriveState& drive = cdDriveState();
  // The size is asked once per image path; after a failure it is asked again on the next call.
  if (!drive.imageSizeValid || drive.imageSizePath != image.wstring()) {
    std::error_code error;
    const uint64_t size = fs::file_size(image, error);
    std::lock_guard lock(cdRegisteredFilesMutex());
    drive.imageSize = error ? ~uint64_t{0} : size;
    drive.imageSizeValid = !error;
    drive.imageSizePath = image.wstring();
  }
  if (!drive.imageSizeValid) return std::nullopt;
  return drive.imageSize / kCdSectorSize;
}

bool cdIsLbnKnown(uint32_t lbn) {
  if (registeredFileHolding(lbn) != nullptr) return true;
  const std::optional<uint64_t> sectors = cdImageSectorCount();
  return sectors && lbn < *sectors;
}

bool cdReadSectors(uint32_t lbn, uint32_t sectorCount, uint8_t* destination, size_t byteCount) {
  if (const CdRegisteredFile* file = registeredFileHolding(lbn)) {
    return cdReadHostSectors(file->hostPath, uint64_t{lbn - file->baseLbn} * kCdSectorSize, destination, byteCount);
  }
  const fs::path& image = runtimeIoPaths().cdImage;
  if (!image.empty()) {
    const std::optional<uint64_t> sectors = cdImageSectorCount();
    // With 1000 sectors, two from 999 are refused, as 1000 is less than 1001. sectorCount serves
    // only this check and the log; byteCount sets what is copied.
    if (sectors && (lbn >= *sectors || *sectors < uint64_t{lbn} + sectorCount)) {
      cdDriveState().lastError = -1;
      return false;
    }
    return cdReadHostSectors(image, uint64_t{lbn} * kCdSectorSize, destination, byteCount);
  }
  std::cerr << "sceCdRead unresolved LBN 0x" << std::hex << lbn << std::dec << " sectors=" << sectorCount
            << " (no mapped file and no configured CD image)" << std::endl;
  cdDriveState().lastError = -1;
  return false;
}

bool cdFillCdlFile(uint8_t* mainRam, uint32_t guestAddress, const std::string& guestName,
                   const CdRegisteredFile& file) {
  constexpr size_t kRecordSize = 32;
  uint8_t* record = resolveGuestPointer(mainRam, guestAddress, kRecordSize);
  if (record == nullptr) return false;
  // Built aside and zeroed: little-endian start and size first, then up to 15 name bytes at 8 to
  // 22, so byte 23 stays a terminator.
  uint8_t bytes[kRecordSize] = {};
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(file.baseLbn >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(file.sizeBytes >> (8 * i));
  }
  const std::string normal = normalizeCdPath(guestName);
  const size_t slash = normal.find_last_of('/');
  const std::string name = stripIsoVersionSuffix(slash == std::string::npos ? normal : normal.substr(slash + 1));
  std::memcpy(bytes + 8, name.data(), name.size() < 15 ? name.size() : 15);
  std::memcpy(record, bytes, kRecordSize);
  return true;
}

std::string sanitizeForLog(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab, line feed and carriage return stay; everything from 0x7F up is replaced per byte, so a
    // two-byte UTF-8 character gives two dots.
    if ((byte < 0x20 && byte != 9 && byte != 10 && byte != 13) || byte >= 0x7F) c = '.';
  }
  return out;
}
