#include <cstring>
#include <fstream>
#include <system_error>

#include "common/crc32.h"
#include "persist/lz4_block.h"
#include "persist/save_state.h"
#include "platform/platform.h"

namespace {

constexpr char kMagic[8] = {'Q', 'L', 'M', 'B', 'S', 'T', 'A', 'T'};
constexpr size_t kHeaderSize = sizeof(SaveStateHeader);
constexpr size_t kCrcCoveredBytes = kHeaderSize - sizeof(uint32_t);
constexpr size_t kChunkHeadSize = 16;

void copyText(char (&field)[64], std::string_view text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof(field) - 1));
}

void terminateTexts(SaveStateHeader& header) {
  header.gameId[63] = 0;
  header.overlayName[63] = 0;
}

template <typename T>
void appendValue(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T valueAt(const uint8_t* at) {
  T value{};
  std::memcpy(&value, at, sizeof(T));
  return value;
}

bool fail(std::string* error, std::string_view message) {
  setSaveStateError(error, message);
  return false;
}

// The payload size the chunks need; false when a limit is passed.
bool payloadSize(const SaveStateFile& file, size_t& size) {
  size = 0;
  for (const SaveStateChunk& chunk : file.chunks) {
    if (chunk.data.size() > kSaveStateMaxPayload) return false;
    size += kChunkHeadSize + chunk.data.size();
    if (size > kSaveStateMaxPayload) return false;
  }
  return true;
}

std::vector<uint8_t> buildPayload(const SaveStateFile& file, size_t size, const SaveStateChunk* thumbnail) {
  std::vector<uint8_t> payload;
  payload.reserve(size);
  if (thumbnail != nullptr) serializeSaveStateChunk(payload, *thumbnail);
  for (const SaveStateChunk& chunk : file.chunks) {
    if (&chunk != thumbnail) serializeSaveStateChunk(payload, chunk);
  }
  return payload;
}

// Everything after the header as it goes to disk; the header is filled in.
std::vector<uint8_t> encodeFile(const SaveStateFile& file, size_t size, SaveStateHeader& header) {
  const SaveStateChunk* thumbnail = file.findChunk(kThumbnailChunkTag);
  std::vector<uint8_t> payload = buildPayload(file, size, thumbnail);
  header = file.header;
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.version = 1;
  header.flags = thumbnail != nullptr ? kSaveStateFlagThumbnail : 0;
  terminateTexts(header);
  header.rawSize = payload.size();
  header.payloadHash = fnv1a64(payload.data(), payload.size());
  header.chunkCount = static_cast<uint32_t>(file.chunks.size());
  if (!payload.empty()) {
    std::vector<uint8_t> block;
    if (lz4CompressBlock(payload.data(), payload.size(), block) && block.size() < payload.size()) {
      payload = std::move(block);
      header.flags |= kSaveStateFlagCompressed;
    }
  }
  header.storedSize = payload.size();
  return payload;
}

bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
  std::error_code code;
  const uintmax_t size = std::filesystem::file_size(path, code);
  if (code) return fail(error, "failed to stat save state file: " + code.message());
  if (size < kHeaderSize || size - kHeaderSize > kSaveStateMaxPayload) {
    return fail(error, "save state file size is out of valid range");
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return fail(error, "failed to open save state file");
  bytes.resize(static_cast<size_t>(size));
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (stream.gcount() != static_cast<std::streamsize>(size)) return fail(error, "failed to read complete save state file");
  return true;
}

bool decodePayload(const std::vector<uint8_t>& bytes, const SaveStateHeader& header, std::vector<uint8_t>& payload,
                   std::string* error) {
  if (bytes.size() != header.storedSize + kHeaderSize) {
    return fail(error, "save state compressed payload size mismatch");
  }
  const uint8_t* stored = bytes.data() + kHeaderSize;
  if ((header.flags & kSaveStateFlagCompressed) != 0) {
    payload.resize(static_cast<size_t>(header.rawSize));
    if (!lz4DecompressBlock(stored, static_cast<size_t>(header.storedSize), payload.data(), payload.size())) {
      return fail(error, "save state decompression failed (corrupt block)");
    }
  } else {
    if (header.storedSize != header.rawSize) return fail(error, "uncompressed save state size mismatch");
    payload.assign(stored, stored + header.storedSize);
  }
  if (fnv1a64(payload.data(), payload.size()) != header.payloadHash) {
    return fail(error, "save state payload integrity hash mismatch");
  }
  return true;
}

bool parseChunks(const std::vector<uint8_t>& payload, uint32_t count, std::vector<SaveStateChunk>& chunks,
                 std::string* error) {
  size_t position = 0;
  chunks.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (payload.size() - position < kChunkHeadSize) return fail(error, "corrupt chunk header in save state");
    const uint8_t* head = payload.data() + position;
    const uint32_t size = valueAt<uint32_t>(head + 8);
    position += kChunkHeadSize;
    if (size > payload.size() - position) return fail(error, "corrupt chunk header in save state");
    const uint8_t* data = payload.data() + position;
    if (crc32Update(data, size, 0) != valueAt<uint32_t>(head + 12)) {
      return fail(error, "chunk CRC32 mismatch in save state");
    }
    chunks.push_back({valueAt<uint32_t>(head), valueAt<uint32_t>(head + 4), {data, data + size}});
    position += size;
  }
  if (position != payload.size()) return fail(error, "trailing unread bytes in save state payload");
  return true;
}

}  // namespace

const SaveStateChunk* SaveStateFile::findChunk(uint32_t tag) const {
  for (const SaveStateChunk& chunk : chunks) {
    if (chunk.tag == tag) return &chunk;
  }
  return nullptr;
}

void SaveStateFile::setChunk(uint32_t tag, uint32_t version, std::vector<uint8_t>&& data) {
  for (SaveStateChunk& chunk : chunks) {
    if (chunk.tag == tag) {
      chunk.version = version;
      chunk.data = std::move(data);
      return;
    }
  }
  chunks.push_back({tag, version, std::move(data)});
}

void SaveStateFile::setGameId(std::string_view text) { copyText(header.gameId, text); }

void SaveStateFile::setOverlayName(std::string_view text) { copyText(header.overlayName, text); }

std::string saveStateHeaderText(const char (&field)[64]) {
  const void* nul = std::memchr(field, 0, sizeof(field));
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : sizeof(field);
  return std::string(field, length);
}

void setSaveStateError(std::string* error, std::string_view message) {
  if (error != nullptr) *error = message;
}

void serializeSaveStateHeader(const SaveStateHeader& header, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  out.insert(out.end(), bytes, bytes + kCrcCoveredBytes);
  appendValue(out, crc32Update(out.data() + start, kCrcCoveredBytes, 0));
}

void serializeSaveStateChunk(std::vector<uint8_t>& out, const SaveStateChunk& chunk) {
  appendValue(out, chunk.tag);
  appendValue(out, chunk.version);
  appendValue(out, static_cast<uint32_t>(chunk.data.size()));
  appendValue(out, crc32Update(chunk.data.data(), chunk.data.size(), 0));
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
}

bool validateSaveStateHeader(const uint8_t* bytes, size_t size, SaveStateHeader& header, std::string* error) {
  if (bytes == nullptr || size < kHeaderSize) return fail(error, "save state file is smaller than header size");
  SaveStateHeader candidate;
  std::memcpy(&candidate, bytes, kHeaderSize);
  if (std::memcmp(candidate.magic, kMagic, sizeof(kMagic)) != 0) {
    return fail(error, "invalid save state magic (expected QLMBSTAT)");
  }
  if (candidate.version != 1) return fail(error, "unsupported save state format version");
  if (crc32Update(bytes, kCrcCoveredBytes, 0) != candidate.headerCrc) {
    return fail(error, "save state header CRC32 mismatch");
  }
  if (candidate.rawSize > kSaveStateMaxPayload || candidate.storedSize > kSaveStateMaxPayload) {
    return fail(error, "save state payload exceeds size limit");
  }
  if (candidate.chunkCount > kSaveStateMaxChunks) return fail(error, "save state chunk count exceeds limit");
  terminateTexts(candidate);
  header = candidate;
  return true;
}

bool readSaveStateFile(const std::filesystem::path& path, SaveStateFile& file, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  SaveStateHeader header;
  if (!validateSaveStateHeader(bytes.data(), bytes.size(), header, error)) return false;
  std::vector<uint8_t> payload;
  if (!decodePayload(bytes, header, payload, error)) return false;
  std::vector<SaveStateChunk> chunks;
  if (!parseChunks(payload, header.chunkCount, chunks, error)) return false;
  file.header = header;
  file.chunks = std::move(chunks);
  return true;
}

bool writeSaveStateFile(const std::filesystem::path& path, const SaveStateFile& file, std::string* error) {
  if (path.empty()) return fail(error, "save state path is empty");
  if (file.chunks.size() > kSaveStateMaxChunks) return fail(error, "save state chunk count exceeds limit");
  size_t size = 0;
  if (!payloadSize(file, size)) return fail(error, "save state payload exceeds maximum allowed size");
  SaveStateHeader header;
  const std::vector<uint8_t> stored = encodeFile(file, size, header);
  std::vector<uint8_t> contents;
  contents.reserve(kHeaderSize + stored.size());
  serializeSaveStateHeader(header, contents);
  contents.insert(contents.end(), stored.begin(), stored.end());
  if (path.has_parent_path()) {
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) return fail(error, "failed to create save state directory: " + code.message());
  }
  const std::string_view view(reinterpret_cast<const char*>(contents.data()), contents.size());
  if (!platform::replaceFileAtomically(path, view)) {
    return fail(error, "failed to atomically rename temporary save state file");
  }
  return true;
}
