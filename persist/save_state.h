#pragma once
// The save-state file: a 192-byte header and a payload of tagged chunks,
// stored plain or as one compressed block.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct SaveStateHeader {
  char magic[8] = {};
  uint32_t version = 0;
  uint32_t flags = 0;
  char gameId[64] = {};
  uint32_t elfEntry = 0;
  uint32_t reserved = 0;
  char overlayName[64] = {};
  uint64_t saveTime = 0;
  uint64_t rawSize = 0;
  uint64_t storedSize = 0;
  uint64_t payloadHash = 0;
  uint32_t chunkCount = 0;
  uint32_t headerCrc = 0;
};
static_assert(sizeof(SaveStateHeader) == 192 && std::is_trivially_copyable_v<SaveStateHeader>);

constexpr uint32_t kSaveStateFlagCompressed = 1u << 0;
constexpr uint32_t kSaveStateFlagThumbnail = 1u << 1;
constexpr size_t kSaveStateMaxChunks = 1024;
constexpr uint64_t kSaveStateMaxPayload = 0x10000000;

// Four characters read lowest byte first, so the tag reads as text on disk.
constexpr uint32_t saveStateTag(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}
constexpr uint32_t kThumbnailChunkTag = saveStateTag("THMB");

struct SaveStateChunk {
  uint32_t tag = 0;
  uint32_t version = 1;
  std::vector<uint8_t> data;
};

struct SaveStateFile {
  SaveStateHeader header;
  std::vector<SaveStateChunk> chunks;

  const SaveStateChunk* findChunk(uint32_t tag) const;
  void setChunk(uint32_t tag, uint32_t version, std::vector<uint8_t>&& data);
  void setGameId(std::string_view text);
  void setOverlayName(std::string_view text);
};

// A 64-byte header text field up to its first NUL.
std::string saveStateHeaderText(const char (&field)[64]);

bool validateSaveStateHeader(const uint8_t* bytes, size_t size, SaveStateHeader& header,
                             std::string* error = nullptr);
bool readSaveStateFile(const std::filesystem::path& path, SaveStateFile& file, std::string* error = nullptr);
bool writeSaveStateFile(const std::filesystem::path& path, const SaveStateFile& file, std::string* error = nullptr);

void serializeSaveStateHeader(const SaveStateHeader& header, std::vector<uint8_t>& out);
void serializeSaveStateChunk(std::vector<uint8_t>& out, const SaveStateChunk& chunk);

uint64_t fnv1a64(const uint8_t* bytes, size_t size);
// Continues a hash over more bytes.
uint64_t fnv1a64Update(const uint8_t* bytes, size_t size, uint64_t hash);
void setSaveStateError(std::string* error, std::string_view message);
