#include "persist/lz4_block.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr size_t kMaxInputSize = 0x10000000;
constexpr size_t kHashEntries = 16384;
constexpr uint32_t kEmptyEntry = 0xFFFFFFFF;
constexpr size_t kMaxOffset = 65535;
constexpr size_t kMinMatch = 4;
// The format keeps the last five bytes as literals and starts no match in
// the last twelve.
constexpr size_t kLastLiterals = 5;
constexpr size_t kMatchStartMargin = 12;

uint32_t readU32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

uint64_t readU64(const uint8_t* at) {
  uint64_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

struct HashTableDeleter {
  void operator()(uint32_t* table) const { ::operator delete[](table, std::align_val_t{32}); }
};

class Compressor {
 public:
  Compressor(const uint8_t* src, size_t size, std::vector<uint8_t>& out)
      : src_(src), size_(size), limit_(size - kMatchStartMargin), out_(out),
        table_(static_cast<uint32_t*>(::operator new[](kHashEntries * sizeof(uint32_t), std::align_val_t{32}))) {
    std::memset(table_.get(), 0xFF, kHashEntries * sizeof(uint32_t));
  }

  void run() {
    table_[hash(0)] = 0;
    size_t anchor = 0;
    size_t probe = 0;
    size_t candidate = 0;
    while (findMatch(anchor, probe, candidate)) {
      extendBackwards(anchor, probe, candidate);
      size_t tokenAt = emitLiterals(anchor, probe - anchor);
      for (;;) {
        anchor = emitMatch(tokenAt, probe, candidate);
        if (anchor > limit_) {
          emitLiterals(anchor, size_ - anchor);
          return;
        }
        table_[hash(anchor - 2)] = static_cast<uint32_t>(anchor - 2);
        uint32_t& entry = table_[hash(anchor)];
        const uint32_t previous = entry;
        entry = static_cast<uint32_t>(anchor);
        if (!isMatch(previous, anchor)) break;
        probe = anchor;
        candidate = previous;
        tokenAt = emitLiterals(anchor, 0);
      }
    }
    emitLiterals(anchor, size_ - anchor);
  }

 private:
  uint32_t hash(size_t position) const { return (readU32(src_ + position) * 2654435761u) >> 18; }

  bool isMatch(uint32_t entry, size_t probe) const {
    return entry != kEmptyEntry && entry < probe && probe - entry <= kMaxOffset &&
           readU32(src_ + entry) == readU32(src_ + probe);
  }

  bool findMatch(size_t anchor, size_t& probe, size_t& candidate) {
    probe = anchor + 1;
    size_t next = anchor + 2;
    size_t step = 1;
    size_t skip = 65;
    while (next <= limit_) {
      uint32_t& entry = table_[hash(probe)];
      const uint32_t previous = entry;
      entry = static_cast<uint32_t>(probe);
      if (isMatch(previous, probe)) {
        candidate = previous;
        return true;
      }
      probe = next;
      next += step;
      step = skip >> 6;
      ++skip;
    }
    return false;
  }

  void extendBackwards(size_t anchor, size_t& probe, size_t& candidate) const {
    while (probe > anchor && candidate > 0 && src_[probe - 1] == src_[candidate - 1]) {
      --probe;
      --candidate;
    }
  }

  // Writes the token with its literal nibble and the literals; returns where
  // the token lies so the match nibble can be merged in.
  size_t emitLiterals(size_t from, size_t count) {
    const size_t tokenAt = out_.size();
    out_.push_back(static_cast<uint8_t>(std::min<size_t>(count, 15) << 4));
    if (count >= 15) appendLz4LengthBytes(out_, count - 15);
    out_.insert(out_.end(), src_ + from, src_ + from + count);
    return tokenAt;
  }

  size_t emitMatch(size_t tokenAt, size_t probe, size_t candidate) {
    const size_t offset = probe - candidate;
    out_.push_back(static_cast<uint8_t>(offset & 0xFF));
    out_.push_back(static_cast<uint8_t>(offset >> 8));
    const size_t end = matchEnd(probe + kMinMatch, candidate + kMinMatch);
    const size_t code = end - probe - kMinMatch;
    out_[tokenAt] = static_cast<uint8_t>(out_[tokenAt] | std::min<size_t>(code, 15));
    if (code >= 15) appendLz4LengthBytes(out_, code - 15);
    return end;
  }

  size_t matchEnd(size_t position, size_t against) const {
    const size_t stop = size_ - kLastLiterals;
    while (position + 8 <= stop && readU64(src_ + position) == readU64(src_ + against)) {
      position += 8;
      against += 8;
    }
    while (position < stop && src_[position] == src_[against]) {
      ++position;
      ++against;
    }
    return position;
  }

  const uint8_t* src_;
  size_t size_;
  size_t limit_;
  std::vector<uint8_t>& out_;
  std::unique_ptr<uint32_t[], HashTableDeleter> table_;
};

// A bounded cursor over block bytes shared by both decoders.
struct BlockCursor {
  const uint8_t* block;
  size_t size;
  size_t position = 0;

  bool atEnd() const { return position == size; }
  size_t left() const { return size - position; }
};

enum class LengthRead { kOk, kShortInput, kTooLong };

// Adds continuation bytes to a nibble of 15; the total may not pass limit.
LengthRead readLength(BlockCursor& cursor, size_t& length, size_t limit) {
  if (length != 15) return LengthRead::kOk;
  for (;;) {
    if (cursor.atEnd()) return LengthRead::kShortInput;
    const uint8_t byte = cursor.block[cursor.position++];
    length += byte;
    if (length > limit) return LengthRead::kTooLong;
    if (byte != 255) return LengthRead::kOk;
  }
}

void copyMatch(uint8_t* dst, size_t produced, size_t offset, size_t length) {
  uint8_t* to = dst + produced;
  const uint8_t* from = to - offset;
  if (offset == 1) {
    std::memset(to, *from, length);
  } else if (offset >= length) {
    std::memcpy(to, from, length);
  } else {
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

}  // namespace

void appendLz4LengthBytes(std::vector<uint8_t>& out, size_t n) {
  while (n >= 255) {
    out.push_back(255);
    n -= 255;
  }
  out.push_back(static_cast<uint8_t>(n));
}

bool lz4CompressBlock(const uint8_t* src, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (size == 0) return true;
  if (src == nullptr || size > kMaxInputSize) return false;
  out.reserve(size / 2 + 64);
  if (size <= kMatchStartMargin) {
    out.push_back(static_cast<uint8_t>(size << 4));
    out.insert(out.end(), src, src + size);
    return true;
  }
  Compressor(src, size, out).run();
  return true;
}

bool lz4DecompressBlock(const uint8_t* block, size_t blockSize, uint8_t* dst, size_t dstSize) {
  if (dstSize == 0) return blockSize == 0;
  if (block == nullptr || dst == nullptr || blockSize == 0) return false;
  BlockCursor cursor{block, blockSize};
  size_t produced = 0;
  for (;;) {
    const uint8_t token = block[cursor.position++];
    size_t literals = token >> 4;
    if (readLength(cursor, literals, dstSize - produced) != LengthRead::kOk) return false;
    if (literals > cursor.left() || literals > dstSize - produced) return false;
    std::memcpy(dst + produced, block + cursor.position, literals);
    cursor.position += literals;
    produced += literals;
    if (cursor.atEnd()) break;
    if (cursor.left() < 2) return false;
    const size_t offset = block[cursor.position] | (size_t{block[cursor.position + 1]} << 8);
    cursor.position += 2;
    if (offset == 0 || offset > produced) return false;
    size_t matchCode = token & 0x0F;
    if (readLength(cursor, matchCode, dstSize) != LengthRead::kOk) return false;
    const size_t length = matchCode + kMinMatch;
    if (length > dstSize - produced) return false;
    copyMatch(dst, produced, offset, length);
    produced += length;
    if (cursor.atEnd()) break;
  }
  return produced == dstSize;
}

int lz4DecompressPrefix(const uint8_t* block, size_t blockSize, bool inputComplete, uint8_t* dst, size_t want,
                        size_t dstCapacity) {
  if (want == 0) return kLz4PrefixDone;
  if (block == nullptr || dst == nullptr || dstCapacity < want) return kLz4PrefixError;
  const int shortInput = inputComplete ? kLz4PrefixError : kLz4PrefixNeedInput;
  BlockCursor cursor{block, blockSize};
  size_t produced = 0;
  for (;;) {
    if (cursor.atEnd()) return shortInput;
    const uint8_t token = block[cursor.position++];
    size_t literals = token >> 4;
    const LengthRead literalRead = readLength(cursor, literals, dstCapacity - produced);
    if (literalRead != LengthRead::kOk) return literalRead == LengthRead::kTooLong ? kLz4PrefixError : shortInput;
    if (literals > dstCapacity - produced) return kLz4PrefixError;
    const size_t literalsWanted = std::min(literals, want - produced);
    const size_t literalsHere = std::min(literalsWanted, cursor.left());
    std::memcpy(dst + produced, block + cursor.position, literalsHere);
    produced += literalsHere;
    if (produced == want) return kLz4PrefixDone;
    if (literals > cursor.left()) return shortInput;
    cursor.position += literals;
    if (cursor.left() < 2) return shortInput;
    const size_t offset = block[cursor.position] | (size_t{block[cursor.position + 1]} << 8);
    cursor.position += 2;
    if (offset == 0 || offset > produced) return kLz4PrefixError;
    size_t matchCode = token & 0x0F;
    const LengthRead matchRead = readLength(cursor, matchCode, dstCapacity);
    if (matchRead != LengthRead::kOk) return matchRead == LengthRead::kTooLong ? kLz4PrefixError : shortInput;
    const size_t length = matchCode + kMinMatch;
    if (length > dstCapacity - produced) return kLz4PrefixError;
    const size_t copied = std::min(length, want - produced);
    copyMatch(dst, produced, offset, copied);
    produced += copied;
    if (produced == want) return kLz4PrefixDone;
  }
}

namespace {

constexpr uint64_t kWindowGrowth = 65536;

uint64_t firstWindow(const PayloadPrefixReader& reader, size_t want) {
  const uint64_t start = std::max<uint64_t>(uint64_t{want} + want / 32 + 4096, reader.buffered.size());
  return std::min(start, reader.storedSize);
}

uint64_t nextWindow(const PayloadPrefixReader& reader, uint64_t window) {
  const uint64_t stored = reader.storedSize;
  window = (stored <= kWindowGrowth || stored - window <= kWindowGrowth) ? stored : window + kWindowGrowth;
  const uint64_t buffered = reader.buffered.size();
  window = std::max(window, buffered > stored / 2 ? stored : buffered * 2);
  return std::min(window, stored);
}

bool fillTo(PayloadPrefixReader& reader, uint64_t window) {
  const size_t have = reader.buffered.size();
  if (window <= have) return true;
  reader.buffered.resize(window);
  const auto count = static_cast<std::streamsize>(window - have);
  reader.stream->read(reinterpret_cast<char*>(reader.buffered.data() + have), count);
  if (reader.stream->gcount() != count) {
    reader.buffered.resize(have + static_cast<size_t>(std::max<std::streamsize>(reader.stream->gcount(), 0)));
    return false;
  }
  return true;
}

}  // namespace

bool readPayloadPrefix(PayloadPrefixReader& reader, std::vector<uint8_t>& out, size_t want) {
  out.resize(want);
  if (reader.stream == nullptr || reader.buffered.size() > reader.storedSize) return false;
  uint64_t window = firstWindow(reader, want);
  for (;;) {
    if (!fillTo(reader, window)) return false;
    const bool complete = reader.buffered.size() == reader.storedSize;
    const int result = lz4DecompressPrefix(reader.buffered.data(), reader.buffered.size(), complete, out.data(),
                                           want, static_cast<size_t>(reader.rawSize));
    if (result == kLz4PrefixDone) return true;
    if (result == kLz4PrefixError || complete) return false;
    window = nextWindow(reader, window);
  }
}
