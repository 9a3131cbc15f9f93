/*
 * Checks the order in which GifArbiter hands queued packets to its sink, what it refuses, how it
 * reuses buffers and how its queue is saved and loaded. Submitted packets wait in pending() until
 * flush, where the sink notes each packet's first byte, so the delivered bytes spell out the
 * order. Record tests take their bytes from saveState or build them by hand. The last test
 * connects the sink to a GS and reads the order from the transfers its backend records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gs/gif_arbiter.h"
#include "tests/gs/gif_packet_builder.h"
#include "tests/gs/gs_test_fixture.h"

namespace {

// A packet named by its first byte; image packets start with an IMAGE tag.
struct Submission {
  uint8_t path;
  // Matters only on path 2: the last order case sets it on path 1 and still expects plain path
  // order.
  bool directHL;
  bool image;
  uint8_t name;
};

// The name replaces the low byte of NLOOP, while FLG sits in byte 7, so the packet kind survives:
// byte 7 is 0x18 for an image and 0x10 otherwise.
std::vector<uint8_t> packetBytes(const Submission& submission) {
  GifPacketBuilder packet;
  packet.tag({.nloop = 1, .flg = submission.image ? 2u : 0u});
  packet.bytes()[0] = submission.name;
  return packet.bytes();
}

class GifArbiterOrder : public ::testing::Test {
 protected:
  GifArbiterOrder() {
    arbiter.sink = [this](const uint8_t* data, uint32_t size) {
      delivered.push_back(data[0]);
      sizes.push_back(size);
    };
  }
  void submit(const Submission& submission) {
    // This buffer is gone on return, so the later flush relies on the arbiter holding its own
    // copy.
    const std::vector<uint8_t> bytes = packetBytes(submission);
    arbiter.submit(submission.path, bytes.data(), static_cast<uint32_t>(bytes.size()), submission.directHL);
  }

  GifArbiter arbiter;
  std::vector<uint8_t> delivered;
  std::vector<uint32_t> sizes;
};

struct OrderCase {
  const char* name;
  std::vector<Submission> submitted;
  std::vector<uint8_t> expected;
};

// Lower paths go first and equal paths keep their order, except that a path 3 image overtakes a
// waiting DIRECTHL. In the set-up case H, S, I, A becomes S, I, H, A: S moves up with the image it
// precedes, while A stays behind H.
TEST_F(GifArbiterOrder, DeliversByPathWithPath3ImagesAheadOfDirectHL) {
  const OrderCase cases[] = {
      {"image, DIRECTHL, PATH1, DIRECT",
       {{3, false, true, 'I'}, {2, true, false, 'H'}, {1, false, false, '1'}, {2, false, false, 'D'}},
       {'1', 'I', 'H', 'D'}},
      {"path order", {{3, false, false, 'c'}, {2, false, false, 'b'}, {1, false, false, 'a'}}, {'a', 'b', 'c'}},
      {"two DIRECT keep their order", {{2, false, false, 'x'}, {2, false, false, 'y'}}, {'x', 'y'}},
      {"two images keep their order", {{3, false, true, 'x'}, {3, false, true, 'y'}}, {'x', 'y'}},
      {"DIRECT before DIRECTHL stays ahead of the image",
       {{2, false, false, 'D'}, {2, true, false, 'H'}, {3, false, true, 'I'}},
       {'D', 'I', 'H'}},
      {"an image's set-up packet stays ahead of it",
       {{2, true, false, 'H'}, {3, false, false, 'S'}, {3, false, true, 'I'}, {3, false, false, 'A'}},
       {'S', 'I', 'H', 'A'}},
      {"directHL counts only on PATH2", {{3, false, false, 'c'}, {1, true, false, 'a'}}, {'a', 'c'}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    delivered.clear();
    for (const Submission& submission : c.submitted) {
      submit(submission);
    }
    arbiter.flush();
    EXPECT_EQ(delivered, c.expected);
    EXPECT_TRUE(arbiter.pending().empty());
  }
}

TEST_F(GifArbiterOrder, RefusesShortPacketsAndEverythingWithoutASink) {
  const uint8_t bytes[16] = {};
  arbiter.submit(1, bytes, 15, false);
  arbiter.submit(1, nullptr, 16, false);
  EXPECT_TRUE(arbiter.pending().empty());
  arbiter.submit(1, bytes, 16, false);
  arbiter.sink = nullptr;
  // Ignored because the sink is gone, so the count stays at the one packet queued before.
  arbiter.submit(1, bytes, 16, false);
  EXPECT_EQ(arbiter.pending().size(), 1u);
  arbiter.flush();
  EXPECT_TRUE(arbiter.pending().empty()) << "without a sink the packets are dropped";
  EXPECT_TRUE(delivered.empty());
}

TEST_F(GifArbiterOrder, KeepsAtMost64BuffersAndReusesThem) {
  for (int i = 0; i < 70; ++i) {
    submit({1, false, false, static_cast<uint8_t>(i)});
  }
  // The flush frees 70 buffers and the pool keeps 64 of them; the next submit takes one out,
  // leaving 63.
  arbiter.flush();
  EXPECT_EQ(arbiter.pooledBufferCount(), 64u);
  std::vector<uint8_t> large(4096, 7);
  arbiter.submit(2, large.data(), static_cast<uint32_t>(large.size()), false);
  EXPECT_EQ(arbiter.pooledBufferCount(), 63u);
  EXPECT_EQ(arbiter.pending().at(0).data, large);
}

TEST_F(GifArbiterOrder, SavedPacketsLoadBackWithTheirFlags) {
  submit({3, false, true, 'I'});
  submit({2, true, false, 'H'});
  // The leading byte shows that saveState appends to the vector; loading then starts at cursor 1
  // and must end exactly at the record's end.
  std::vector<uint8_t> record{0xAB};
  arbiter.saveState(record);

  GifArbiter restored;
  uint64_t cursor = 1;
  ASSERT_TRUE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, record.size());
  ASSERT_EQ(restored.pending().size(), 2u);
  EXPECT_EQ(restored.pending()[0].path, 3);
  EXPECT_EQ(restored.pending()[0].path3Image, 1);
  EXPECT_EQ(restored.pending()[1].directHL, 1);
  EXPECT_EQ(restored.pending()[1].data, arbiter.pending()[1].data);
}

// The header is 12 bytes: magic, version and count, each number low byte first. A packet follows
// as path, DIRECTHL byte, two more bytes, a 32-bit data size and the data. The count is passed
// separately so that it can disagree with the packets.
std::vector<uint8_t> gifaRecord(uint32_t count, std::vector<uint8_t> packets) {
  std::vector<uint8_t> record = {'G', 'I', 'F', 'A', 1, 0, 0, 0};
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<uint8_t>(count >> shift));
  }
  record.insert(record.end(), packets.begin(), packets.end());
  return record;
}

TEST_F(GifArbiterOrder, RefusesBadRecordsAndKeepsItsPackets) {
  // This packet is the witness that a refused load changes nothing: it must still be queued, and
  // the cursor unmoved, after each bad record.
  submit({1, false, false, 'k'});
  const std::vector<uint8_t> cases[] = {
      gifaRecord(0x10001, {}),
      gifaRecord(1, {0, 0, 0, 0, 0, 0, 0, 0}),                     // path 0
      gifaRecord(1, {2, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3}),           // data cut short
      gifaRecord(2, {1, 0, 0, 0, 0, 0, 0, 0}),                     // second record missing
      gifaRecord(1, {4, 0, 0, 0, 0, 0, 0, 0}),                     // path 4
      {'G', 'I', 'F', 'B', 1, 0, 0, 0, 0, 0, 0, 0},                 // magic
      {'G', 'I', 'F', 'A', 2, 0, 0, 0, 0, 0, 0, 0},                 // version
      {'G', 'I', 'F', 'A', 1, 0, 0, 0, 0, 0, 0},                    // short header
  };
  for (const std::vector<uint8_t>& record : cases) {
    uint64_t cursor = 0;
    EXPECT_FALSE(arbiter.loadState(record.data(), record.size(), cursor));
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(arbiter.pending().size(), 1u);
    EXPECT_EQ(arbiter.pending()[0].data[0], 'k');
  }
  uint64_t cursor = 5;
  const std::vector<uint8_t> header = gifaRecord(0, {});
  // The record is 12 bytes, so starting at 5 leaves 7, too few for a header.
  EXPECT_FALSE(arbiter.loadState(header.data(), header.size(), cursor)) << "cursor past the data";
}

// The sink reads data[0], so a packet without data must not reach it. The second packet's flag
// byte of 5 loads as 1.
TEST_F(GifArbiterOrder, EmptyLoadedPacketsAreSkippedAtDelivery) {
  const std::vector<uint8_t> record = gifaRecord(2, {1, 0, 0, 9, 0, 0, 0, 0,  // empty, fourth byte ignored
                                                     2, 5, 0, 0, 16, 0, 0, 0, 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0});
  uint64_t cursor = 0;
  ASSERT_TRUE(arbiter.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(arbiter.pending()[1].directHL, 1);
  arbiter.flush();
  EXPECT_EQ(delivered, (std::vector<uint8_t>{'p'}));
}

// The arbiter feeding a GS: packets reach it in path order, and an EOP tag
// inside a packet does not stop the tags after it.
class GifArbiterIntoGS : public GSFixture {};

TEST_F(GifArbiterIntoGS, PacketsReachTheGSInPathOrderPastTheirEopTags) {
  GifArbiter arbiter;
  arbiter.sink = [this](const uint8_t* data, uint32_t size) { gs.processGifPacket(data, size); };
  GifPacketBuilder path3;
  path3.tag({.nloop = 1, .eop = true, .flg = 2}).quadword(3, 3).tag({.nloop = 1, .flg = 2}).quadword(33, 33);
  GifPacketBuilder path1;
  path1.tag({.nloop = 1, .eop = true, .flg = 2}).quadword(1, 1);
  arbiter.submit(3, path3.data(), path3.size(), false);
  arbiter.submit(1, path1.data(), path1.size(), false);
  arbiter.flush();
  // One transfer comes from path 1 and two from path 3, whose second image tag follows one with
  // EOP set.
  ASSERT_EQ(backend->transferData.size(), 3u);
  EXPECT_EQ(backend->transferData[0][0], 1);
  EXPECT_EQ(backend->transferData[1][0], 3);
  EXPECT_EQ(backend->transferData[2][0], 33);
}

}  // namespace
