// The save-state block coder against liblz4: a block both decoders accept
// gives the same bytes (liblz4 also takes some blocks ours refuses, such as
// a match at offset 0), the prefix decoder gives the same first bytes, and
// any input encodes into a block that both decoders give back whole.
#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "persist/lz4_block.h"
#include "tests/fuzz/fuzz_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A block never expands past this in these inputs: each byte can stand for
// at most 255 more.
size_t decodeCapacity(size_t blockSize) { return std::min<size_t>(blockSize * 255 + 64, 1 << 20); }

void checkDecoding(const uint8_t* data, size_t size) {
  Bytes reference(decodeCapacity(size));
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(reference.data()),
                                          static_cast<int>(size), static_cast<int>(reference.size()));
  if (decoded < 0) return;
  reference.resize(static_cast<size_t>(decoded));
  Bytes ours(reference.size());
  if (!lz4DecompressBlock(data, size, ours.data(), ours.size())) return;
  fuzzCheck(ours == reference, "the decoded bytes equal liblz4's");
  Bytes longer(reference.size() + 1);
  fuzzCheck(!lz4DecompressBlock(data, size, longer.data(), longer.size()), "a block decodes to its size only");

  const size_t want = reference.size() / 2;
  Bytes prefix(reference.size());
  if (want == 0) return;
  fuzzCheck(lz4DecompressPrefix(data, size, true, prefix.data(), want, prefix.size()) == kLz4PrefixDone,
            "a prefix of a good block decodes");
  fuzzCheck(std::memcmp(prefix.data(), reference.data(), want) == 0, "the prefix equals liblz4's");
}

// Nothing codes as the empty block, which only our own decoder reads.
void checkEncoding(const uint8_t* data, size_t size) {
  if (size == 0) return;
  Bytes block;
  fuzzCheck(lz4CompressBlock(data, size, block), "any input encodes");
  Bytes ours(size);
  fuzzCheck(lz4DecompressBlock(block.data(), block.size(), ours.data(), ours.size()), "our block decodes");
  fuzzCheck(std::memcmp(ours.data(), data, size) == 0, "our block decodes to the input");
  Bytes reference(size + 1);
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                          reinterpret_cast<char*>(reference.data()), static_cast<int>(block.size()),
                                          static_cast<int>(reference.size()));
  fuzzCheck(decoded == static_cast<int>(size), "liblz4 decodes our block to its size");
  fuzzCheck(std::memcmp(reference.data(), data, size) == 0, "liblz4 decodes our block to the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkDecoding(data, size);
  checkEncoding(data, size);
  return 0;
}
