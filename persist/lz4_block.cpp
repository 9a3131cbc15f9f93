#include "persist/lz4_block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include <emmintrin.h>

namespace {

constexpr size_t kMaxInputSize = 0x10000000;
constexpr size_t kHashEntries = 16384;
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

__m128i equalBytes16(const uint8_t* a, const uint8_t* b) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}

// The length of the common run of two 64-byte windows, 64 when they agree.
size_t commonPrefix64(const uint8_t* a, const uint8_t* b) {
  const __m128i q0 = equalBytes16(a, b);
  const __m128i q1 = equalBytes16(a + 16, b + 16);
  const __m128i q2 = equalBytes16(a + 32, b + 32);
  const __m128i q3 = equalBytes16(a + 48, b + 48);
  if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(q0, q1), _mm_and_si128(q2, q3))) == 0xFFFF) return 64;
  const uint64_t low = static_cast<uint64_t>(_mm_movemask_epi8(q0)) | static_cast<uint64_t>(_mm_movemask_epi8(q1)) << 16;
  const uint64_t high = static_cast<uint64_t>(_mm_movemask_epi8(q2)) | static_cast<uint64_t>(_mm_movemask_epi8(q3)) << 16;
  return static_cast<size_t>(std::countr_one(low | high << 32));
}

struct HashTableDeleter {
  void operator()(uint32_t* table) const { ::operator delete[](table, std::align_val_t{32}); }
};

// The most a block of size bytes can take (every byte a literal, with its
// length continuation bytes and one token), and room for a chunk written
// past the end of the literals.
constexpr size_t kLiteralChunk = 16;
size_t blockBound(size_t size) { return size + size / 255 + 16 + kLiteralChunk; }

// The output vector is reserved for the worst case once, so its bytes never
// move, and grows in steps ahead of the writes: only what a block needs is
// ever filled, and no single write checks its room.
constexpr size_t kOutputGrowth = 1 << 20;

class Compressor {
 public:
  Compressor(const uint8_t* src, size_t size, std::vector<uint8_t>& out)
      : src_(src), size_(size), limit_(size - kMatchStartMargin), out_(out),
        table_(static_cast<uint32_t*>(::operator new[](kHashEntries * sizeof(uint32_t), std::align_val_t{32}))) {
    std::memset(table_.get(), 0xFF, kHashEntries * sizeof(uint32_t));
    out_.reserve(blockBound(size));
    op_ = out_.data();
    end_ = op_;
  }

  void run() {
    table_[hash(0)] = 0;
    size_t anchor = 0;
    size_t probe = 0;
    size_t candidate = 0;
    while (findMatch(anchor, probe, candidate)) {
      extendBackwards(anchor, probe, candidate);
      uint8_t* token = emitLiterals(anchor, probe - anchor);
      for (;;) {
        anchor = emitMatch(token, probe, candidate);
        if (anchor > limit_) {
          emitLiterals(anchor, size_ - anchor);
          finish();
          return;
        }
        // One load serves both positions, two bytes apart.
        const uint64_t around = readU64(src_ + anchor - 2);
        table_[hashOf(static_cast<uint32_t>(around))] = static_cast<uint32_t>(anchor - 2);
        const uint32_t value = static_cast<uint32_t>(around >> 16);
        uint32_t& entry = table_[hashOf(value)];
        const uint32_t previous = entry;
        entry = static_cast<uint32_t>(anchor);
        if (!isMatch(previous, anchor, value)) break;
        probe = anchor;
        candidate = previous;
        token = emitToken();
      }
    }
    emitLiterals(anchor, size_ - anchor);
    finish();
  }

 private:
  // Room for n more bytes and a chunk written past them.
  void ensureRoom(size_t n) {
    if (static_cast<size_t>(end_ - op_) >= n + kLiteralChunk) return;
    const size_t used = static_cast<size_t>(op_ - out_.data());
    out_.resize(std::min(blockBound(size_), std::max(used + n + kLiteralChunk, out_.size() + kOutputGrowth)));
    op_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  void finish() { out_.resize(static_cast<size_t>(op_ - out_.data())); }

  static uint32_t hashOf(uint32_t value) { return (value * 2654435761u) >> 18; }
  uint32_t hash(size_t position) const { return hashOf(readU32(src_ + position)); }

  // Whether the table entry starts the four bytes value found at probe. An
  // empty entry (all ones) lies above every position, so one unsigned
  // compare covers empty, not before probe and too far back.
  bool isMatch(uint32_t entry, size_t probe, uint32_t value) const {
    return probe - size_t{entry} - 1 < kMaxOffset && readU32(src_ + entry) == value;
  }

  // The next probe's bytes are read before the current one is judged, so
  // its table load does not wait for the branch.
  bool findMatch(size_t anchor, size_t& probe, size_t& candidate) {
    probe = anchor + 1;
    size_t next = anchor + 2;
    size_t step = 1;
    size_t skip = 65;
    uint32_t value = readU32(src_ + probe);
    while (next <= limit_) {
      const uint32_t nextValue = readU32(src_ + next);
      uint32_t& entry = table_[hashOf(value)];
      const uint32_t previous = entry;
      entry = static_cast<uint32_t>(probe);
      if (isMatch(previous, probe, value)) {
        candidate = previous;
        return true;
      }
      probe = next;
      value = nextValue;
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

  void emitLength(size_t n) {
    ensureRoom(n / 255 + 1);
    for (; n >= 255; n -= 255) *op_++ = 255;
    *op_++ = static_cast<uint8_t>(n);
  }

  // The token of a sequence without literals.
  uint8_t* emitToken() {
    ensureRoom(8);
    *op_ = 0;
    return op_++;
  }

  // Writes the token with its literal nibble and the literals; returns the
  // token so the match nibble can be merged in.
  uint8_t* emitLiterals(size_t from, size_t count) {
    ensureRoom(count + count / 255 + 8);
    uint8_t* token = op_++;
    *token = static_cast<uint8_t>(std::min<size_t>(count, 15) << 4);
    if (count >= 15) emitLength(count - 15);
    if (count <= kLiteralChunk && from + kLiteralChunk <= size_) {
      std::memcpy(op_, src_ + from, kLiteralChunk);
    } else {
      std::memcpy(op_, src_ + from, count);
    }
    op_ += count;
    return token;
  }

  size_t emitMatch(uint8_t* token, size_t probe, size_t candidate) {
    const size_t offset = probe - candidate;
    op_[0] = static_cast<uint8_t>(offset & 0xFF);
    op_[1] = static_cast<uint8_t>(offset >> 8);
    op_ += 2;
    const size_t end = matchEnd(probe + kMinMatch, candidate + kMinMatch);
    const size_t code = end - probe - kMinMatch;
    *token = static_cast<uint8_t>(*token | std::min<size_t>(code, 15));
    if (code >= 15) emitLength(code - 15);
    return end;
  }

  // Eight bytes at a time while the window fits before the last literals,
  // and 64 at a time once a match has run past its first eight; the first
  // differing byte of a window ends the match.
  size_t matchEnd(size_t position, size_t against) const {
    const size_t stop = size_ - kLastLiterals;
    if (position + 8 <= stop) {
      const uint64_t difference = readU64(src_ + position) ^ readU64(src_ + against);
      if (difference != 0) return position + (static_cast<size_t>(std::countr_zero(difference)) >> 3);
      position += 8;
      against += 8;
      for (; position + 64 <= stop; position += 64, against += 64) {
        const size_t common = commonPrefix64(src_ + position, src_ + against);
        if (common != 64) return position + common;
      }
    }
    while (position + 8 <= stop) {
      const uint64_t difference = readU64(src_ + position) ^ readU64(src_ + against);
      if (difference != 0) return position + (static_cast<size_t>(std::countr_zero(difference)) >> 3);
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
  uint8_t* op_ = nullptr;
  uint8_t* end_ = nullptr;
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

// The fast copies below may write up to kSlack bytes past the bytes they
// were asked for, and only where the destination has that room; what lies
// past the asked bytes is overwritten by the sequences that follow.
constexpr size_t kChunk = 16;
constexpr size_t kSlack = 16;

inline void copyLiterals(uint8_t* to, size_t room, const uint8_t* from, size_t available, size_t count) {
  if (count <= kChunk && room >= kChunk && available >= kChunk) {
    std::memcpy(to, from, kChunk);
  } else {
    std::memcpy(to, from, count);
  }
}

// A match overlapping its own output repeats the offset bytes before it; the
// bytes written so far repeat with every multiple of offset, so each copy can
// take twice as many as the one before.
void copyRepeating(uint8_t* to, size_t offset, size_t length) {
  const uint8_t* from = to - offset;
  if (offset == 1) {
    std::memset(to, *from, length);
    return;
  }
  uint8_t* at = to;
  while (length > 0) {
    const size_t count = std::min(length, static_cast<size_t>(at - from));
    std::memcpy(at, from, count);
    at += count;
    length -= count;
  }
}

// For an offset below 8 the first eight bytes are built so that the source
// then lies a multiple of the offset, and at least 8, behind: from there
// 8-byte copies never overlap.
constexpr uint8_t kSmallOffsetAdvance[8] = {0, 1, 2, 1, 0, 4, 4, 4};
constexpr int8_t kSmallOffsetBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};

// Longer matches are copied exactly: memset and memcpy outrun the chunk loops.
constexpr size_t kLongMatch = 128;

inline void copyMatch(uint8_t* to, size_t room, size_t offset, size_t length) {
  const uint8_t* from = to - offset;
  if (length > kLongMatch || room < length + kSlack) {
    if (offset >= length) {
      std::memcpy(to, from, length);
    } else {
      copyRepeating(to, offset, length);
    }
    return;
  }
  uint8_t* const end = to + length;
  if (offset >= kChunk) {
    do {
      std::memcpy(to, from, kChunk);
      to += kChunk;
      from += kChunk;
    } while (to < end);
    return;
  }
  if (offset < 8) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
    from += kSmallOffsetAdvance[offset];
    std::memcpy(to + 4, from, 4);
    from -= kSmallOffsetBack[offset];
  } else {
    std::memcpy(to, from, 8);
    from += 8;
  }
  to += 8;
  while (to < end) {
    std::memcpy(to, from, 8);
    to += 8;
    from += 8;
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
  if (size <= kMatchStartMargin) {
    out.push_back(static_cast<uint8_t>(size << 4));
    out.insert(out.end(), src, src + size);
    return true;
  }
  Compressor(src, size, out).run();
  return true;
}

namespace {

// Where a sequence has short literals and a short match, far enough from
// both ends that every copy may run a chunk long, it is decoded without the
// length reads and bounds the general path needs.
constexpr size_t kShortcutInput = kChunk + 2;
constexpr size_t kShortcutOutput = kChunk + 18 + kSlack;

// Decodes one sequence whose token has been read. Returns false for a bad
// block; sets finished when the block ends after this sequence.
inline bool decodeSequence(uint8_t token, BlockCursor& cursor, uint8_t* dst, size_t dstSize, size_t& produced,
                           bool& finished) {
  const uint8_t* block = cursor.block;
  size_t literals = token >> 4;
  if (literals < 15 && (token & 0x0F) < 15 && cursor.left() >= kShortcutInput &&
      dstSize - produced >= kShortcutOutput) {
    uint8_t* to = dst + produced;
    std::memcpy(to, block + cursor.position, kChunk);
    to += literals;
    cursor.position += literals;
    const size_t offset = block[cursor.position] | (size_t{block[cursor.position + 1]} << 8);
    cursor.position += 2;
    produced += literals;
    if (offset >= 8 && offset <= produced) {
      const uint8_t* from = to - offset;
      std::memcpy(to, from, 8);
      std::memcpy(to + 8, from + 8, 8);
      std::memcpy(to + 16, from + 16, 2);
      produced += (token & 0x0F) + kMinMatch;
      finished = cursor.atEnd();
      return true;
    }
    if (offset == 0 || offset > produced) return false;
    copyMatch(to, dstSize - produced, offset, (token & 0x0F) + kMinMatch);
    produced += (token & 0x0F) + kMinMatch;
    finished = cursor.atEnd();
    return true;
  }
  if (readLength(cursor, literals, dstSize - produced) != LengthRead::kOk) return false;
  if (literals > cursor.left() || literals > dstSize - produced) return false;
  copyLiterals(dst + produced, dstSize - produced, block + cursor.position, cursor.left(), literals);
  cursor.position += literals;
  produced += literals;
  if (cursor.atEnd()) {
    finished = true;
    return true;
  }
  if (cursor.left() < 2) return false;
  const size_t offset = block[cursor.position] | (size_t{block[cursor.position + 1]} << 8);
  cursor.position += 2;
  if (offset == 0 || offset > produced) return false;
  size_t matchCode = token & 0x0F;
  if (readLength(cursor, matchCode, dstSize) != LengthRead::kOk) return false;
  const size_t length = matchCode + kMinMatch;
  if (length > dstSize - produced) return false;
  copyMatch(dst + produced, dstSize - produced, offset, length);
  produced += length;
  finished = cursor.atEnd();
  return true;
}

}  // namespace

bool lz4DecompressBlock(const uint8_t* block, size_t blockSize, uint8_t* dst, size_t dstSize) {
  if (dstSize == 0) return blockSize == 0;
  if (block == nullptr || dst == nullptr || blockSize == 0) return false;
  BlockCursor cursor{block, blockSize};
  size_t produced = 0;
  bool finished = false;
  while (!finished) {
    if (!decodeSequence(block[cursor.position++], cursor, dst, dstSize, produced, finished)) return false;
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
    copyMatch(dst + produced, want - produced, offset, copied);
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
