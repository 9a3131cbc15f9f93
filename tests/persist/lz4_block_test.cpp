/*
 * Checks the LZ4 block coder against liblz4, against blocks written out by hand and against
 * damaged input. Small builders make seeded or repeating bytes, compress turns them into blocks,
 * and the tests decode these whole, by prefix or through a stream. The decoder is told the exact
 * output size beforehand and has to fill it, so a block that yields fewer or more bytes counts as
 * corrupt.
 */
#include "persist/lz4_block.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <random>
#include <sstream>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed seed gives the same bytes on every run. Values stay below alphabet, so 4 gives many
// short repeats while 256 leaves almost none.
Bytes randomBytes(size_t size, uint32_t seed, int alphabet = 256) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, alphabet - 1);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(generator));
  return bytes;
}

Bytes repeating(size_t size, const std::string& pattern) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
  return bytes;
}

// Text-like data with long-distance repeats, some past the 64 KiB window.
Bytes mixedBytes(size_t size) {
  Bytes bytes = randomBytes(size, 7, 8);
  // Each 300-byte copy lies 69000 bytes after its source, beyond the 65535 that a two-byte offset
  // can hold; a coder that kept just the low 16 bits would point 3464 bytes back instead. Inputs
  // of 70300 bytes or fewer get no copies.
  for (size_t i = 70000; i + 300 < size; i += 9000) std::copy_n(bytes.begin() + (i - 69000), 300, bytes.begin() + i);
  return bytes;
}

Bytes compress(const Bytes& input) {
  Bytes block;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // one.
  EXPECT_TRUE(lz4CompressBlock(input.data(), input.size(), block));
  return block;
}

struct CoderCase {
  const char* name;
  Bytes input;
};

class CoderRoundTrip : public testing::TestWithParam<CoderCase> {};

TEST_P(CoderRoundTrip, OurBlocksDecodeWithOursAndWithLiblz4) {
  const Bytes& input = GetParam().input;
  const Bytes block = compress(input);

  Bytes ours(input.size());
  ASSERT_TRUE(lz4DecompressBlock(block.data(), block.size(), ours.data(), ours.size()));
  EXPECT_EQ(ours, input);

  // liblz4 shows that the block follows the format, which a mistake shared by our coder and
  // decoder would hide. It returns the decoded length or a negative number, so one comparison
  // covers both.
  Bytes reference(input.size());
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                          reinterpret_cast<char*>(reference.data()), static_cast<int>(block.size()),
                                          static_cast<int>(reference.size()));
  ASSERT_EQ(decoded, static_cast<int>(input.size()));
  EXPECT_EQ(reference, input);
}

TEST_P(CoderRoundTrip, Liblz4BlocksDecodeWithOurs) {
  const Bytes& input = GetParam().input;
  // The bound is the most liblz4 can need, so a zero from the compressor is a real failure. The
  // block fills just the first size bytes of this buffer, which is why size and not block.size()
  // goes to the decoder.
  Bytes block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(input.size()))));
  const int size = LZ4_compress_default(reinterpret_cast<const char*>(input.data()),
                                        reinterpret_cast<char*>(block.data()), static_cast<int>(input.size()),
                                        static_cast<int>(block.size()));
  ASSERT_GT(size, 0);
  Bytes ours(input.size());
  ASSERT_TRUE(lz4DecompressBlock(block.data(), static_cast<size_t>(size), ours.data(), ours.size()));
  EXPECT_EQ(ours, input);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CoderRoundTrip,
    testing::Values(CoderCase{"one_byte", Bytes{42}}, CoderCase{"twelve_random", randomBytes(12, 1)},
                    CoderCase{"thirteen_zero", Bytes(13)}, CoderCase{"zeros", Bytes(100000)},
                    CoderCase{"random", randomBytes(200000, 2)}, CoderCase{"small_alphabet", randomBytes(5000, 3, 4)},
                    CoderCase{"repetitive", repeating(70000, "abcdefghij")},
                    CoderCase{"long_period", repeating(300000, std::string(70000, 'x') + "yz")},
                    CoderCase{"mixed", mixedBytes(400000)},
                    CoderCase{"literals_then_run", [] {
                                Bytes bytes = randomBytes(1000, 4);
                                bytes.resize(2000, 0);
                                return bytes;
                              }()}),
    [](const testing::TestParamInfo<CoderCase>& info) { return std::string(info.param.name); });

TEST(Lz4Compress, ProducesTheExpectedSmallBlocks) {
  struct Case {
    Bytes input;
    Bytes block;
  };
  // Token 0x1F is one literal and a match whose length goes on in the next bytes: 4 + 15 + 3 * 255
  // + 210 = 994. With the five closing literals under 0x50 that makes 1 + 994 + 5 = 1000.
  Bytes thousandBlock = {0x1F, 0, 1, 0, 255, 255, 255, 210, 0x50, 0, 0, 0, 0, 0};
  // Twelve and thirteen zeros come out as literals alone, with the count in the token's high half.
  // The 20-byte case has a match: 0x1A gives 1 + 14, and five literals follow.
  Bytes twelveBlock(13, 0);
  twelveBlock[0] = 0xC0;
  Bytes thirteenBlock(14, 0);
  thirteenBlock[0] = 0xD0;
  const Case cases[] = {
      {Bytes(12), twelveBlock},
      {Bytes(13), thirteenBlock},
      {Bytes(20), {0x1A, 0, 1, 0, 0x50, 0, 0, 0, 0, 0}},
      {Bytes(1000), thousandBlock},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compress(c.input), c.block) << c.input.size() << " zero bytes";
  }
}

TEST(Lz4Compress, RefusesNullSourceAndEmptiesOutputForEmptyInput) {
  // The old contents show that empty input clears the block and doesn't just leave it as it was.
  Bytes block = {1, 2, 3};
  EXPECT_TRUE(lz4CompressBlock(nullptr, 0, block));
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(lz4CompressBlock(nullptr, 5, block));
}

TEST(Lz4Decompress, AcceptsABlockEndingRightAfterAMatch) {
  // "ab", then a 6-byte match at offset 2.
  const Bytes block = {0x22, 'a', 'b', 2, 0};
  // The match is longer than its offset, so it reads bytes it has just written and has to be
  // copied front to back.
  Bytes out(8);
  ASSERT_TRUE(lz4DecompressBlock(block.data(), block.size(), out.data(), out.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abababab");
}

TEST(Lz4Decompress, RefusesCorruptBlocksWithoutTouchingBytesPastTheDestination) {
  struct Case {
    const char* name;
    Bytes block;
    size_t dstSize;
  };
  // Both bad offsets sit in blocks that add up to the right size, 1 + 4 + 5 = 10, so nothing but
  // the offset can cause the refusal. The match past the output is 4 + 15 + 40 = 59 bytes after
  // one literal, and the huge literal count is 15 + 6 * 255 + 1 = 1546 against 64.
  const Case cases[] = {
      {"offset zero", {0x10, 'a', 0, 0, 0x50, 1, 2, 3, 4, 5}, 10},
      {"offset before the start", {0x10, 'a', 2, 0, 0x50, 1, 2, 3, 4, 5}, 10},
      {"literals past the block end", {0x50, 'a', 'b'}, 5},
      {"literals past the output", {0x50, 1, 2, 3, 4, 5}, 4},
      {"match past the output", {0x1F, 'a', 1, 0, 40}, 20},
      {"literal length continuation missing", {0xF0}, 100},
      {"match length continuation missing", {0x1F, 'a', 1, 0}, 100},
      {"one offset byte", {0x10, 'a', 1}, 10},
      {"output one byte short of the size", {0x50, 1, 2, 3, 4, 5}, 6},
      {"empty block for data", {}, 1},
      {"data for no output", {0x10, 1}, 0},
      {"huge literal continuation", {0xF0, 255, 255, 255, 255, 255, 255, 1}, 64},
  };
  for (const Case& c : cases) {
    // Sixteen guard bytes follow the destination. Bytes inside it may change on failure; those
    // after it must stay 0xEE.
    Bytes out(c.dstSize + 16, 0xEE);
    EXPECT_FALSE(lz4DecompressBlock(c.block.data(), c.block.size(), out.data(), c.dstSize)) << c.name;
    for (size_t i = c.dstSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.name;
  }
}

TEST(Lz4Decompress, RefusesEveryTruncationOfARealBlock) {
  const Bytes input = mixedBytes(100000);
  const Bytes block = compress(input);
  Bytes out(input.size());
  // A cut that falls between two sequences must be refused too, since the output is still short.
  for (size_t cut = 0; cut < block.size(); cut += 97) {
    EXPECT_FALSE(lz4DecompressBlock(block.data(), cut, out.data(), out.size())) << cut;
  }
}

TEST(Lz4Prefix, StopsOnceTheWantedBytesExist) {
  // 15 + 85 gives one run of 100 literals, so the decoder has to stop inside a run to write just
  // 16 bytes.
  Bytes block = {0xF0, 85};
  const Bytes literals = randomBytes(100, 5);
  block.insert(block.end(), literals.begin(), literals.end());
  Bytes out(100, 0xEE);
  EXPECT_EQ(lz4DecompressPrefix(block.data(), block.size(), true, out.data(), 16, 100), kLz4PrefixDone);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, literals.begin()));
  EXPECT_EQ(out[16], 0xEE);
}

TEST(Lz4Prefix, HalfABlockNeedsInputUntilTheInputIsComplete) {
  const Bytes input = mixedBytes(50000);
  const Bytes block = compress(input);
  Bytes out(input.size());
  const size_t half = block.size() / 2;
  // The flag says whether the input is complete: the same half block is a pause while more can
  // follow and an error once it can't.
  EXPECT_EQ(lz4DecompressPrefix(block.data(), half, false, out.data(), input.size(), input.size()),
            kLz4PrefixNeedInput);
  EXPECT_EQ(lz4DecompressPrefix(block.data(), half, true, out.data(), input.size(), input.size()), kLz4PrefixError);
  ASSERT_EQ(lz4DecompressPrefix(block.data(), block.size(), true, out.data(), input.size(), input.size()),
            kLz4PrefixDone);
  EXPECT_EQ(out, input);
}

TEST(Lz4Prefix, RefusesBadArgumentsAndBadOffsets) {
  const Bytes badOffset = {0x10, 'a', 5, 0, 0x50, 1, 2, 3, 4, 5};
  const Bytes tooLong = {0x1F, 'a', 1, 0, 200};
  Bytes out(64);
  // Asking for no bytes succeeds despite the bad offset further on.
  EXPECT_EQ(lz4DecompressPrefix(badOffset.data(), badOffset.size(), false, out.data(), 0, 0), kLz4PrefixDone);
  EXPECT_EQ(lz4DecompressPrefix(badOffset.data(), badOffset.size(), false, out.data(), 8, 4), kLz4PrefixError);
  EXPECT_EQ(lz4DecompressPrefix(badOffset.data(), badOffset.size(), false, out.data(), 8, 10), kLz4PrefixError);
  // The match would bring the output to 1 + 219 = 220 bytes, past the full 64, which is an error
  // even though only 8 bytes are wanted.
  EXPECT_EQ(lz4DecompressPrefix(tooLong.data(), tooLong.size(), false, out.data(), 8, 64), kLz4PrefixError);
  EXPECT_EQ(lz4DecompressPrefix(badOffset.data(), 0, false, out.data(), 8, 10), kLz4PrefixNeedInput);
}

TEST(PayloadPrefix, ReadsJustTheStartOfAStreamedBlock) {
  const Bytes input = mixedBytes(400000);
  const Bytes block = compress(input);
  for (const size_t want : {size_t{1}, size_t{5000}, size_t{150000}, input.size()}) {
    std::istringstream stream(std::string(block.begin(), block.end()));
    PayloadPrefixReader reader{&stream, block.size(), input.size(), {}};
    Bytes out;
    ASSERT_TRUE(readPayloadPrefix(reader, out, want)) << want;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << want;
    EXPECT_EQ(out.size(), want);
  }
}

TEST(PayloadPrefix, FailsOnAShortStreamOrACorruptBlock) {
  const Bytes input = mixedBytes(100000);
  Bytes block = compress(input);
  Bytes out;
  // The reader is promised the full block size, but the stream ends half way.
  std::istringstream shortStream(std::string(block.begin(), block.begin() + block.size() / 2));
  PayloadPrefixReader shortReader{&shortStream, block.size(), input.size(), {}};
  EXPECT_FALSE(readPayloadPrefix(shortReader, out, input.size()));

  // Now the promised size and the stream agree, and the failure comes from the block, which ends
  // before the output is full.
  block.resize(block.size() / 2);
  std::istringstream cutStream(std::string(block.begin(), block.end()));
  PayloadPrefixReader cutReader{&cutStream, block.size(), input.size(), {}};
  EXPECT_FALSE(readPayloadPrefix(cutReader, out, input.size()));
}

}  // namespace
