#pragma once
// The save-state payload coder: single blocks in the LZ4 block format.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

// Replaces out with one block coding size bytes; fails on a null source or
// more than 256 MiB.
bool lz4CompressBlock(const uint8_t* src, size_t size, std::vector<uint8_t>& out);

// Decodes a whole block into exactly dstSize bytes.
bool lz4DecompressBlock(const uint8_t* block, size_t blockSize, uint8_t* dst, size_t dstSize);

enum Lz4PrefixResult : int { kLz4PrefixDone = 0, kLz4PrefixNeedInput = 1, kLz4PrefixError = 2 };

// Decodes until want bytes exist. blockSize is what has arrived so far;
// inputComplete says there is no more.
int lz4DecompressPrefix(const uint8_t* block, size_t blockSize, bool inputComplete, uint8_t* dst, size_t want,
                        size_t dstCapacity);

// A stream positioned at a stored payload, and the stored bytes read so far.
struct PayloadPrefixReader {
  std::istream* stream = nullptr;
  uint64_t storedSize = 0;
  uint64_t rawSize = 0;
  std::vector<uint8_t> buffered;
};

// Reads just enough of a compressed payload for its first want bytes.
bool readPayloadPrefix(PayloadPrefixReader& reader, std::vector<uint8_t>& out, size_t want);

// The continuation bytes of a literal or match length remainder n.
void appendLz4LengthBytes(std::vector<uint8_t>& out, size_t n);
