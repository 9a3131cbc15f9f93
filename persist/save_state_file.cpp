/*
 * Reads and writes whole save-state files. Writing checks the limits, lays out header and chunk
 * records in one buffer, hashes and perhaps compresses the payload, fills in the header last and
 * replaces the target through a temporary file. Reading goes the other way: file size, header,
 * decompression, then the chunk records and the payload hash, and the caller's SaveStateFile is
 * assigned after all of these have passed. Failures travel as false plus an optional message, set
 * through fail.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <span>
#include <system_error>

#include "common/crc32.h"
#include "persist/lz4_block.h"
#include "persist/payload_checks.h"
#include "persist/save_state.h"
#include "platform/platform.h"

namespace {

constexpr char kMagic[8] = {'Q', 'L', 'M', 'B', 'S', 'T', 'A', 'T'};
constexpr size_t kHeaderSize = sizeof(SaveStateHeader);
// The CRC covers the 188 bytes before headerCrc, which therefore has to stay the last field of the
// header.
constexpr size_t kCrcCoveredBytes = kHeaderSize - sizeof(uint32_t);
// A record's head is tag, version, data size and data CRC, four bytes each.
constexpr size_t kChunkHeadSize = 16;

void copyText(char (&field)[64], std::string_view text) {
  // Clearing the field first leaves no bytes of a longer earlier text behind and supplies the NUL;
  // an 80-character text is cut to 63.
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof(field) - 1));
}

// A header taken from a file or a caller may fill all 64 bytes, so the last one is forced to NUL.
void terminateTexts(SaveStateHeader& header) {
  header.gameId[63] = 0;
  header.overlayName[63] = 0;
}

template <typename T>
void appendValue(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Records are packed without padding, so a value may lie at any address: a 5-byte chunk puts the
// next head 21 bytes after its own. Copying avoids a misaligned read.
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
    // Checking each chunk before adding it keeps the sum from wrapping. Chunks of 100 and 0 bytes
    // need 132 bytes, since an empty chunk still has its head.
    if (chunk.data.size() > kSaveStateMaxPayload) return false;
    size += kChunkHeadSize + chunk.data.size();
    if (size > kSaveStateMaxPayload) return false;
  }
  return true;
}

// Chunk data goes in slices, so the hasher can follow the copy.
constexpr size_t kPublishSlice = 1 << 20;

// Appends one record and tells the hasher how far the payload has come. The caller must have
// reserved room for the whole payload, because a reallocation here would pull the bytes away from
// the running hash thread.
void appendRecord(std::vector<uint8_t>& contents, const SaveStateChunk& chunk, FollowingHasher& hasher) {
  appendValue(contents, chunk.tag);
  appendValue(contents, chunk.version);
  appendValue(contents, static_cast<uint32_t>(chunk.data.size()));
  appendValue(contents, crc32OfBytes(chunk.data.data(), chunk.data.size()));
  for (size_t at = 0;;) {
    // Counts leave out the file header, as the hasher starts behind it. A chunk of 2.5 MiB
    // publishes four times: after its head, then after slices of 1, 1 and 0.5 MiB. An empty chunk
    // publishes its head and returns.
    hasher.publish(contents.size() - kHeaderSize);
    if (at == chunk.data.size()) return;
    const size_t slice = std::min(kPublishSlice, chunk.data.size() - at);
    contents.insert(contents.end(), chunk.data.begin() + static_cast<std::ptrdiff_t>(at),
                    chunk.data.begin() + static_cast<std::ptrdiff_t>(at + slice));
    at += slice;
  }
}

// The whole file: the header with its fields filled in, then the payload
// compressed when that makes it smaller. The payload is hashed on a second
// thread while it is assembled and compressed; its storage, reserved once,
// never moves under the hasher, and is kept for the next file.
const std::vector<uint8_t>& encodeFile(const SaveStateFile& file, size_t size) {
  const SaveStateChunk* thumbnail = file.findChunk(kThumbnailChunkTag);
  // The returned reference points to this buffer, so it holds good until the next encodeFile call
  // on the same thread.
  thread_local std::vector<uint8_t> contents;
  contents.reserve(kHeaderSize + size);
  // Shrinking drops the previous payload but keeps the capacity. The header area is a placeholder
  // until the end, when hash and sizes are known.
  contents.resize(kHeaderSize);
  FollowingHasher hasher(contents.data() + kHeaderSize);
  // The thumbnail goes first whatever its place in the list, because readCompressedThumbnail looks
  // for it in the first record and so needs to unpack just the start of the payload.
  if (thumbnail != nullptr) appendRecord(contents, *thumbnail, hasher);
  for (const SaveStateChunk& chunk : file.chunks) {
    // Comparing addresses, not tags, leaves out exactly the chunk already written, so the records
    // still match chunkCount and size.
    if (&chunk != thumbnail) appendRecord(contents, chunk, hasher);
  }
  SaveStateHeader header = file.header;
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.version = 1;
  // Flags are built anew; those in file.header, perhaps from an earlier read, are not carried
  // over.
  header.flags = thumbnail != nullptr ? kSaveStateFlagThumbnail : 0;
  terminateTexts(header);
  header.rawSize = size;
  header.chunkCount = static_cast<uint32_t>(file.chunks.size());
  std::vector<uint8_t> block;
  const bool compressed = size != 0 && lz4CompressBlock(contents.data() + kHeaderSize, size, block) && block.size() < size;
  // The hash covers the uncompressed payload, so the thread must be done before the block
  // overwrites those bytes below. size equals the published total, as payloadSize counts the same
  // heads and data that appendRecord writes.
  header.payloadHash = hasher.finish(size);
  if (compressed) {
    contents.resize(kHeaderSize);
    contents.insert(contents.end(), block.begin(), block.end());
    header.flags |= kSaveStateFlagCompressed;
  }
  // Taken after the possible swap, so it gives the compressed size or, for a plain payload, the
  // same value as rawSize.
  header.storedSize = contents.size() - kHeaderSize;
  std::vector<uint8_t> headerBytes;
  serializeSaveStateHeader(header, headerBytes);
  std::memcpy(contents.data(), headerBytes.data(), kHeaderSize);
  return contents;
}

bool isFolder(const std::filesystem::path& path) {
  std::error_code code;
  return std::filesystem::is_directory(path, code);
}

// A FIFO, device, socket or folder at the path is refused without being
// waited on, and a file that cannot be opened or read is named with the
// system's reason, before its size means anything.
bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
  platform::RegularFileStream stream(path);
  if (!stream.isOpen()) {
    const platform::FileOpenFailure& failure = stream.failure();
    if (failure.notRegularFile) return fail(error, "save state file refused: " + failure.reason);
    if (failure.missing) return fail(error, "failed to stat save state file: " + failure.reason);
    return fail(error, "failed to open save state file: " + failure.reason);
  }
  std::error_code code;
  const uintmax_t size = std::filesystem::file_size(path, code);
  if (code) return fail(error, "failed to stat save state file: " + code.message());
  // The first test guards the subtraction, which would wrap for a file shorter than the header.
  if (size < kHeaderSize || size - kHeaderSize > kSaveStateMaxPayload) {
    return fail(error, "save state file size is out of valid range");
  }
  bytes.resize(static_cast<size_t>(size));
  // Cleared so that a message below cannot quote an error left by some earlier call; EIO stands in
  // when the read sets none.
  errno = 0;
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (stream.gcount() == static_cast<std::streamsize>(size)) return true;
  // A short read without a stream error means that the file ended before the size just measured.
  if (!stream.bad()) return fail(error, "failed to read complete save state file");
  return fail(error,
              std::string("failed to read complete save state file: ") + std::strerror(errno != 0 ? errno : EIO));
}

// The payload as a view: into the file's bytes when stored plain, else into
// decoded, which holds the decompressed bytes.
bool decodePayload(const std::vector<uint8_t>& bytes, const SaveStateHeader& header, std::vector<uint8_t>& decoded,
                   std::span<const uint8_t>& payload, std::string* error) {
  // The header check has already limited storedSize, so the sum cannot overflow. Bytes missing
  // from the file or left over at its end both fail here.
  if (bytes.size() != header.storedSize + kHeaderSize) {
    return fail(error, "save state compressed payload size mismatch");
  }
  const uint8_t* stored = bytes.data() + kHeaderSize;
  if ((header.flags & kSaveStateFlagCompressed) != 0) {
    // rawSize has passed the header check, which bounds this allocation to kSaveStateMaxPayload.
    decoded.resize(static_cast<size_t>(header.rawSize));
    if (!lz4DecompressBlock(stored, static_cast<size_t>(header.storedSize), decoded.data(), decoded.size())) {
      return fail(error, "save state decompression failed (corrupt block)");
    }
    payload = decoded;
    return true;
  }
  if (header.storedSize != header.rawSize) return fail(error, "uncompressed save state size mismatch");
  payload = std::span<const uint8_t>(stored, static_cast<size_t>(header.storedSize));
  return true;
}

// Walks the records from front to back and copies each one's data out. The payload must be used up
// exactly: chunks of 5 and 0 bytes move position to 21 and then 37, and a payload of 38 bytes
// would be refused.
bool parseChunks(std::span<const uint8_t> payload, uint32_t count, std::vector<SaveStateChunk>& chunks,
                 std::string* error) {
  size_t position = 0;
  chunks.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // position never passes the payload's end, since both the head and the data are measured
    // against the bytes left; the subtraction therefore cannot wrap.
    if (payload.size() - position < kChunkHeadSize) return fail(error, "corrupt chunk header in save state");
    const uint8_t* head = payload.data() + position;
    const uint32_t size = valueAt<uint32_t>(head + 8);
    position += kChunkHeadSize;
    if (size > payload.size() - position) return fail(error, "corrupt chunk header in save state");
    const uint8_t* data = payload.data() + position;
    // This CRC covers the data alone; a damaged tag or version is caught by the payload hash.
    if (crc32OfBytes(data, size) != valueAt<uint32_t>(head + 12)) {
      return fail(error, "chunk CRC32 mismatch in save state");
    }
    chunks.push_back({valueAt<uint32_t>(head), valueAt<uint32_t>(head + 4), {data, data + size}});
    position += size;
  }
  if (position != payload.size()) return fail(error, "trailing unread bytes in save state payload");
  return true;
}

// The hash is taken on a second thread while the chunks are checked; a bad
// hash is reported before anything the chunks found.
bool checkAndParsePayload(std::span<const uint8_t> payload, const SaveStateHeader& header,
                          std::vector<SaveStateChunk>& chunks, std::string* error) {
  // The task holds a view, not a copy, so the payload must stay alive until it ends. Should
  // parsing throw, the future's destructor waits for the task.
  std::future<uint64_t> hash =
      std::async(std::launch::async, [payload] { return fnv1a64(payload.data(), payload.size()); });
  // Kept apart from error so that a hash mismatch, tested first, is the message the caller sees.
  std::string chunkError;
  const bool parsed = parseChunks(payload, header.chunkCount, chunks, &chunkError);
  if (hash.get() != header.payloadHash) return fail(error, "save state payload integrity hash mismatch");
  if (!parsed) return fail(error, chunkError);
  return true;
}

}  // namespace

// Returns the first chunk with the tag, or null. The pointer goes stale once chunks grows or is
// replaced.
const SaveStateChunk* SaveStateFile::findChunk(uint32_t tag) const {
  for (const SaveStateChunk& chunk : chunks) {
    if (chunk.tag == tag) return &chunk;
  }
  return nullptr;
}

// Replaces the first chunk with this tag where it stands, keeping the order, or appends a new one.
// The chunk limit is not tested here but in writeSaveStateFile.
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
  // A field without a NUL yields all 64 characters instead of a read past its end.
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : sizeof(field);
  return std::string(field, length);
}

void setSaveStateError(std::string* error, std::string_view message) {
  if (error != nullptr) *error = message;
}

// Appends to whatever out already holds, so the CRC starts at start and not at the front. The
// header's own headerCrc is ignored and replaced by the computed value.
void serializeSaveStateHeader(const SaveStateHeader& header, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  out.insert(out.end(), bytes, bytes + kCrcCoveredBytes);
  appendValue(out, crc32Update(out.data() + start, kCrcCoveredBytes, 0));
}

// Writes the same record layout as appendRecord, without a hasher; parseChunks depends on this
// field order, so the two have to change together.
void serializeSaveStateChunk(std::vector<uint8_t>& out, const SaveStateChunk& chunk) {
  appendValue(out, chunk.tag);
  appendValue(out, chunk.version);
  appendValue(out, static_cast<uint32_t>(chunk.data.size()));
  appendValue(out, crc32Update(chunk.data.data(), chunk.data.size(), 0));
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
}

// Magic and version come before the CRC, so a foreign file or another format version gets its own
// message instead of a checksum error. The caller's header is written on success alone.
bool validateSaveStateHeader(const uint8_t* bytes, size_t size, SaveStateHeader& header, std::string* error) {
  if (bytes == nullptr || size < kHeaderSize) return fail(error, "save state file is smaller than header size");
  SaveStateHeader candidate;
  std::memcpy(&candidate, bytes, kHeaderSize);
  if (std::memcmp(candidate.magic, kMagic, sizeof(kMagic)) != 0) {
    return fail(error, "invalid save state magic (expected QLMBSTAT)");
  }
  if (candidate.version != 1) return fail(error, "unsupported save state format version");
  // The CRC is taken over the raw bytes; terminateTexts may alter the candidate, so it runs later.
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
  // payload may point into bytes or into decoded, so both have to outlive the parsing.
  std::vector<uint8_t> decoded;
  std::span<const uint8_t> payload;
  if (!decodePayload(bytes, header, decoded, payload, error)) return false;
  std::vector<SaveStateChunk> chunks;
  if (!checkAndParsePayload(payload, header, chunks, error)) return false;
  // Nothing before this point touches file, so a failed read leaves the caller's state as it was.
  file.header = header;
  file.chunks = std::move(chunks);
  return true;
}

bool writeSaveStateFile(const std::filesystem::path& path, const SaveStateFile& file, std::string* error) {
  if (path.empty()) return fail(error, "save state path is empty");
  // These are the limits the reader enforces, tested before any encoding work or change on disk.
  if (file.chunks.size() > kSaveStateMaxChunks) return fail(error, "save state chunk count exceeds limit");
  size_t size = 0;
  if (!payloadSize(file, size)) return fail(error, "save state payload exceeds maximum allowed size");
  // The rename would replace a FIFO, device or socket at the path, which
  // stays as it is, and so does a state that cannot be read; a folder there
  // makes the rename fail.
  if (const std::optional<platform::FileOpenFailure> unreadable = platform::unreadableFile(path);
      unreadable && !isFolder(path)) {
    return fail(error, (unreadable->notRegularFile ? "save state path refused: "
                                                   : "save state file kept, as it cannot be read: ") +
                           unreadable->reason);
  }
  const std::vector<uint8_t>& contents = encodeFile(file, size);
  if (path.has_parent_path()) {
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) return fail(error, "failed to create save state directory: " + code.message());
  }
  const std::string_view view(reinterpret_cast<const char*>(contents.data()), contents.size());
  switch (platform::replaceFileAtomicallyByStep(path, view)) {
    case platform::FileReplaceStep::done: return true;
    case platform::FileReplaceStep::createTemporary:
      return fail(error, "failed to open temporary save state file for writing");
    case platform::FileReplaceStep::writeTemporary: return fail(error, "failed while writing save state file");
    case platform::FileReplaceStep::renameOverTarget: break;
  }
  return fail(error, "failed to atomically rename temporary save state file");
}
