/*
 * Describes a save-state file without loading it whole. The file's size and header are checked
 * first, then the thumbnail record is read if wanted: from the unpacked start of a compressed
 * payload, or by stepping from record to record in a plain one. Results gather in a summary whose
 * valid flag is set last, so a failure on the way returns what was learned so far.
 */
#include "persist/save_state_summary.h"

#include <cstring>
#include <istream>
#include <system_error>

#include "common/crc32.h"
#include "persist/lz4_block.h"
#include "persist/save_state.h"
#include "platform/platform.h"

namespace {

constexpr size_t kHeaderSize = sizeof(SaveStateHeader);
constexpr size_t kRecordHeadSize = 16;
// Limits how much a damaged size field can make the readers allocate.
constexpr uint32_t kMaxThumbnailRecordSize = 0x100008;

struct RecordHead {
  uint32_t tag = 0;
  uint32_t size = 0;
  uint32_t crc = 0;
};

// Skips the record version at offset 4; bytes must hold a full 16-byte head.
RecordHead parseRecordHead(const uint8_t* bytes) {
  RecordHead head;
  std::memcpy(&head.tag, bytes, 4);
  std::memcpy(&head.size, bytes + 8, 4);
  std::memcpy(&head.crc, bytes + 12, 4);
  return head;
}

bool fillThumbnail(const uint8_t* data, const RecordHead& head, SaveStateSummary& summary) {
  ThumbnailImage image;
  // The CRC is tested before decoding, and the summary changes once both have succeeded.
  if (crc32Update(data, head.size, 0) != head.crc || !decodeThumbnailChunk(data, head.size, image)) return false;
  summary.thumbnailWidth = image.width;
  summary.thumbnailHeight = image.height;
  summary.thumbnailPixels = std::move(image.pixels);
  return true;
}

bool readCompressedThumbnail(std::istream& stream, const SaveStateHeader& header, SaveStateSummary& summary) {
  PayloadPrefixReader reader{&stream, header.storedSize, header.rawSize, {}};
  std::vector<uint8_t> prefix;
  if (!readPayloadPrefix(reader, prefix, kRecordHeadSize)) return false;
  const RecordHead head = parseRecordHead(prefix.data());
  // A first record of another kind is fine unless the header's flag promises a thumbnail.
  if (head.tag != kThumbnailChunkTag) return (header.flags & kSaveStateFlagThumbnail) == 0;
  // The caller has made sure that rawSize holds at least one head, so the subtraction cannot wrap.
  if (head.size > kMaxThumbnailRecordSize || head.size > header.rawSize - kRecordHeadSize) return false;
  // The prefix is asked for again at its full length; data() is taken afresh below, as the vector
  // may have moved.
  if (!readPayloadPrefix(reader, prefix, kRecordHeadSize + head.size)) return false;
  return fillThumbnail(prefix.data() + kRecordHeadSize, head, summary);
}

// Tries each record in turn, so the thumbnail may stand anywhere. Finding none counts as success.
bool readPlainThumbnail(std::istream& stream, const SaveStateHeader& header, SaveStateSummary& summary) {
  uint64_t position = 0;
  for (uint32_t i = 0; i < header.chunkCount; ++i) {
    uint8_t headBytes[kRecordHeadSize];
    if (header.rawSize - position < kRecordHeadSize ||
        !stream.read(reinterpret_cast<char*>(headBytes), kRecordHeadSize)) {
      return false;
    }
    position += kRecordHeadSize;
    const RecordHead head = parseRecordHead(headBytes);
    if (head.size > header.rawSize - position) return false;
    if (head.tag == kThumbnailChunkTag) {
      if (head.size > kMaxThumbnailRecordSize) return false;
      std::vector<uint8_t> data(head.size);
      if (!stream.read(reinterpret_cast<char*>(data.data()), head.size)) return false;
      return fillThumbnail(data.data(), head, summary);
    }
    // Other chunks are passed over unread, so their CRCs are not checked.
    if (!stream.seekg(head.size, std::ios::cur)) return false;
    position += head.size;
  }
  return true;
}

}  // namespace

// exists is set for a regular file even when the rest fails. valid vouches for the header, the
// sizes and a wanted thumbnail, not for the payload hash, which is not computed here.
SaveStateSummary readSaveStateSummary(const std::filesystem::path& path, bool wantThumbnail) {
  SaveStateSummary summary;
  std::error_code code;
  if (path.empty() || !std::filesystem::is_regular_file(path, code) || code) return summary;
  summary.exists = 1;
  const uintmax_t size = std::filesystem::file_size(path, code);
  if (code) return summary;
  summary.fileSize = size;
  if (size < kHeaderSize || size - kHeaderSize > kSaveStateMaxPayload) return summary;

  platform::RegularFileStream stream(path);
  uint8_t headerBytes[kHeaderSize];
  if (!stream.isOpen() || !stream.read(reinterpret_cast<char*>(headerBytes), kHeaderSize)) return summary;
  SaveStateHeader header;
  if (!validateSaveStateHeader(headerBytes, kHeaderSize, header) || size != header.storedSize + kHeaderSize) {
    return summary;
  }
  const bool isCompressed = (header.flags & kSaveStateFlagCompressed) != 0;
  if (!isCompressed && header.storedSize != header.rawSize) return summary;

  summary.version = header.version;
  summary.saveTime = header.saveTime;
  summary.gameId = saveStateHeaderText(header.gameId);
  summary.overlayName = saveStateHeaderText(header.overlayName);
  // Without a game id, the name of the folder holding the file serves as the title.
  summary.title = !summary.gameId.empty() ? summary.gameId : path.parent_path().filename().string();

  if (!wantThumbnail || header.chunkCount == 0 || header.rawSize < kRecordHeadSize) {
    summary.valid = 1;
    return summary;
  }
  const bool thumbnailRead = isCompressed ? readCompressedThumbnail(stream, header, summary)
                                          : readPlainThumbnail(stream, header, summary);
  // A bad thumbnail clears valid, but the texts and the time read from the header stay filled in.
  summary.valid = thumbnailRead ? 1 : 0;
  return summary;
}
