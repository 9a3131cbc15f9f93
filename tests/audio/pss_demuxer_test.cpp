/*
 * Checks how a program stream is split into video and audio, both by calling the demultiplexer on
 * chosen bytes and by going through the CD feed. Bytes gather in a stream's pending buffer, each
 * pass consumes what it can, and audio or video packets come out as callback events, or as bytes
 * in resyncBuffer for video without a callback. The feed works only after a CD stream has begun
 * and leaves its events in the shared state's stagedEvents. All of it lives in one global state
 * under one mutex, so a case must give the mutex up around begin, feed and end calls and take it
 * again before looking at the state.
 */
#include "audio/calls/pss_demuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_state.h"
#include "tests/audio/audio_test_streams.h"

namespace {

// The guest address that names the stream under test; stream and callback lookups both use it as
// their key.
constexpr uint32_t kMpeg = 0x1A0000;
constexpr uint32_t kGuestBase = 0x100000;

const std::vector<uint8_t> kStartCodePrefix = {0, 0, 1};
const std::vector<uint8_t> kAudioPayload = {0xA0, 0, 0, 0, 1, 2, 3, 4};

// Gives each case a freshly reset global state with the mutex held, and helpers that feed bytes
// with or without guest addresses.
class PssDemuxerTest : public ::testing::Test {
 protected:
  // The cases hold the MPEG mutex, as the demultiplexer's callers do, and
  // release it around the entry points that take it themselves.
  void SetUp() override {
    // The reset runs before the lock is taken, because std::mutex is not recursive and the reset
    // is one of the entry points called without it.
    ps2_stubs::resetMpegState();
    lock_.lock();
  }
  // A failed ASSERT can leave a case while the mutex is released, and unlocking a unique_lock that
  // owns nothing throws, hence the test for ownership first.
  void TearDown() override {
    if (lock_.owns_lock()) lock_.unlock();
    ps2_stubs::resetMpegState();
  }

  MpegGlobalState& state() { return mpegGlobalState(); }
  // The lookup creates the stream when there is none yet, so some cases call this only for that
  // effect. It is looked up anew at each use.
  MpegStreamState& stream() { return mpegStream(state(), kMpeg); }
  // Adds to the list rather than replacing it, so calls for types 1 and 2 leave both registered.
  // The type is also added to the function address, which keeps the handlers distinct.
  void registerStreamCallback(int32_t type) {
    state().callbacks[kMpeg].push_back({type, 0, 0x300000 + static_cast<uint32_t>(type), 0x400000, 1, 1});
  }
  // Bytes as if they lay in guest memory at kGuestBase.
  std::vector<MpegStreamCallbackEvent> appendGuest(const std::vector<uint8_t>& bytes) {
    std::vector<MpegStreamCallbackEvent> events;
    // Whatever the pass leaves in pending stays in the stream, so a later call continues the same
    // packet; only the events are new for each call.
    mpegAppendGuestBytes(state(), kMpeg, stream(), bytes.data(), bytes.size(), kGuestBase, events, true);
    return events;
  }
  // Bytes as the host feed or the staged start-up hand them on, without addresses.
  std::vector<MpegStreamCallbackEvent> appendHost(const std::vector<uint8_t>& bytes) {
    std::vector<MpegStreamCallbackEvent> events;
    mpegAppendGuestBytes(state(), kMpeg, stream(), bytes.data(), bytes.size(), 0, events, false);
    return events;
  }
  // Overwrites pending and runs a single pass over it. The result is the number of bytes the pass
  // did not consume.
  size_t demuxed(const std::vector<uint8_t>& bytes, bool flush) {
    stream().pending = bytes;
    std::vector<MpegStreamCallbackEvent> events;
    ps2_stubs::demuxPssStream(state(), kMpeg, stream(), events, flush);
    return stream().pending.size();
  }

  // Constructed without locking, since the fixture object exists before SetUp has reset the state.
  std::unique_lock<std::mutex> lock_{mpegMutex(), std::defer_lock};
};

TEST_F(PssDemuxerTest, PesHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    size_t offset;
    int64_t pts;
    int64_t dts;
  };
  // The packet has a 9-byte header plus 5 bytes of PTS, so its payload starts at 14. Setting the
  // extra flag bit must neither move that offset nor produce a DTS read from the payload.
  std::vector<uint8_t> shortDts = pesPacket(0xE0, {9, 9}, 0x1FFFFFFFF);
  shortDts[7] |= 0x40;  // PTS_DTS_flags 11, but room for the PTS only
  // Two stuffing bytes at 6 and 7, two buffer size bytes at 8 and 9, then five PTS bytes at 10 to
  // 14 put the payload at 15. The last PTS byte, 0x03, is the value 1 followed by a marker bit.
  const std::vector<uint8_t> mpeg1Pts = {0, 0, 1, 0xC0, 0, 12, 0xFF, 0xFF, 0x40, 0x10, 0x21, 0, 1, 0, 0x03, 7};
  // The PTS takes bytes 6 to 10 and the DTS bytes 11 to 15. The DTS is 0, a real timestamp that
  // must stay distinct from the -1 that means none.
  const std::vector<uint8_t> mpeg1Both = {0, 0, 1, 0xC0, 0, 11, 0x31, 0, 1, 0, 0x03, 0x11, 0, 1, 0, 0x01, 7};
  const std::vector<uint8_t> mpeg1None = {0, 0, 1, 0xC0, 0, 3, 0x0F, 7, 7};
  // With both MPEG-2 timestamps the offset is 9 + 5 + 5 = 19. The value 0x1FFFFFFFF sets all 33
  // bits, so a parser that kept only 32 would fail.
  const std::vector<Case> cases = {
      {"six bytes", {0, 0, 1, 0xE0, 0, 0}, 6, -1, -1},
      {"MPEG-2 without timestamps", pesPacket(0xE0, {9}), 9, -1, -1},
      {"MPEG-2 PTS of 33 bits", pesPacket(0xE0, {9}, 0x1FFFFFFFF), 14, 0x1FFFFFFFF, -1},
      {"MPEG-2 PTS and DTS", pesPacket(0xE0, {9}, 6006, 3003), 19, 6006, 3003},
      {"MPEG-2 DTS flag with a short header", shortDts, 14, 0x1FFFFFFFF, -1},
      {"MPEG-1 stuffing, buffer size and PTS", mpeg1Pts, 15, 1, -1},
      {"MPEG-1 PTS and DTS", mpeg1Both, 16, 1, 0},
      {"MPEG-1 without timestamps", mpeg1None, 7, -1, -1},
  };
  for (const Case& c : cases) {
    const PesHeader header = parsePesHeader(c.packet.data(), c.packet.size());
    EXPECT_EQ(header.payloadOffset, c.offset) << c.name;
    EXPECT_EQ(header.pts, c.pts) << c.name;
    EXPECT_EQ(header.dts, c.dts) << c.name;
  }
}

TEST_F(PssDemuxerTest, WhatAPassConsumes) {
  // The full header is 14 bytes plus 5 of stuffing; without its last byte, 18 bytes are left and
  // the stuffing is incomplete.
  std::vector<uint8_t> shortPack = packHeader(true, 5);
  shortPack.pop_back();
  std::vector<uint8_t> shortPadding = pesPacket(0xBE, std::vector<uint8_t>(100, 0xFF));
  shortPadding.pop_back();
  // The length field at bytes 4 and 5 is zero, so only a following start code or a flush can end
  // this packet.
  const std::vector<uint8_t> unbounded = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0, 5, 6, 7, 8};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool flush;
    size_t left;
  };
  // Without a flush three bytes stay behind even in junk: a start code has four bytes, so the last
  // three may be the beginning of one. Ten bytes of 9 therefore leave 3, and a flush leaves 0
  // because nothing more can come.
  const std::vector<Case> cases = {
      {"19-byte pack header", concat({packHeader(true, 5), kStartCodePrefix}), false, 3},
      {"12-byte pack header", concat({packHeader(false, 0), kStartCodePrefix}), false, 3},
      {"pack header a byte short waits", shortPack, false, 18},
      {"pack header a byte short at the end", shortPack, true, 0},
      {"trailing 00 00 01 stays", concat({{9, 9, 9, 9}, kStartCodePrefix}), false, 3},
      {"trailing 00 00 01 at the end", concat({{9, 9, 9, 9}, kStartCodePrefix}), true, 0},
      {"junk keeps its last three bytes", std::vector<uint8_t>(10, 9), false, 3},
      {"padding skipped whole", concat({pesPacket(0xBE, std::vector<uint8_t>(100, 0xFF)), kStartCodePrefix}), false, 3},
      {"incomplete padding waits", shortPadding, false, shortPadding.size()},
      {"unbounded video waits for the next start code", unbounded, false, unbounded.size()},
      {"unbounded video at the end", unbounded, true, 0},
      {"program end takes everything", concat({{0, 0, 1, 0xB9}, pesPacket(0xE0, {1, 2})}), false, 0},
  };
  for (const Case& c : cases) {
    // Renewing clears what the previous case left, so each count depends on its own bytes alone.
    renewMpegStream(state(), stream(), false);
    EXPECT_EQ(demuxed(c.bytes, c.flush), c.left) << c.name;
  }
  // Looks at the stream as the last case left it, so the program end case has to stay last in the
  // table.
  EXPECT_EQ(stream().streamEnded, 1) << "the program end ended the stream";
}

TEST_F(PssDemuxerTest, AnUnboundedVideoPacketEndsAtTheNextStartCode) {
  registerStreamCallback(0);
  const std::vector<uint8_t> packet = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0, 5, 6, 7, 8, 9};
  EXPECT_TRUE(appendGuest(packet).empty()) << "no end yet";
  // The pack header supplies the start code that closes the video packet begun by the earlier
  // call.
  const std::vector<MpegStreamCallbackEvent> events = appendGuest(packHeader(false, 0));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 0);
  // The address belongs to the first feed, where the payload follows a 9-byte header. Counting
  // back from the second feed, also placed at kGuestBase, would give an address 14 bytes too low.
  EXPECT_EQ(events[0].data, kGuestBase + 9);
  EXPECT_EQ(events[0].len, 5u);
  EXPECT_EQ(events[0].callbacks.size(), 1u);
}

// A packet of length 0 whose end never comes is searched once per byte and
// cut at 1 MiB: what is pending stays bounded, and the cut packet's bytes
// reach the video decoder's front end.
TEST_F(PssDemuxerTest, AnUnboundedPacketWithoutAnEndIsCutAtOneMebibyte) {
  constexpr size_t kCut = 0x100000;
  constexpr size_t kPiece = 0x10000;
  std::vector<uint8_t> piece(kPiece);
  // No zero byte, so no start code even after the header's last two zeros.
  for (size_t i = 0; i < kPiece; ++i) piece[i] = static_cast<uint8_t>(2 + i % 251);
  // Only the header goes in here, with a length of zero; the pieces that follow are its endless
  // payload.
  appendHost({0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0});
  // Feeds 3 MiB in 48 pieces, so the cut is passed and many more bytes follow it. The bound allows
  // one piece above the cut, since a whole piece is added at a time.
  for (size_t fed = 0; fed < 3 * kCut; fed += kPiece) {
    appendHost(piece);
    ASSERT_LE(stream().pending.size(), kCut + kPiece) << "after " << fed + kPiece << " bytes";
  }
  EXPECT_EQ(stream().pending.size(), 3u) << "past the cut, bytes without a start code are dropped";
  EXPECT_GE(stream().resyncBuffer.size(), kCut - kPiece);
}

// However the bytes are split into feeds, the demultiplexer hands on the
// same video and audio as for one feed of them all: searches that go on
// where the last feed stopped miss no start code across a split.
TEST_F(PssDemuxerTest, SplitFeedsDemultiplexAsOneFeed) {
  std::mt19937 random(57);
  // Three out of four bytes are forced odd, which leaves a zero about once in 1024 bytes. Start
  // codes thus come almost entirely from the packets and rarely from the filler.
  const auto filler = [&](size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() % 256 | (random() % 4 == 0 ? 0 : 1));
    return bytes;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> movie;
    for (int packet = 0; packet < 12; ++packet) {
      std::vector<uint8_t> part;
      // Mixes pack headers, video with a length, audio with a PTS and video of length zero. If the
      // last kind ends the movie, it stays pending however the bytes were split, as nothing
      // flushes it.
      switch (random() % 4) {
        case 0: part = packHeader(random() % 2 == 0, static_cast<uint8_t>(random() % 8)); break;
        case 1: part = pesPacket(0xE0, filler(random() % 600)); break;
        case 2: part = pesPacket(0xBD, filler(1 + random() % 300), 9000); break;
        default: part = concat({{0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0}, filler(random() % 600)}); break;
      }
      movie.insert(movie.end(), part.begin(), part.end());
    }
    // Takes the end offset of each feed, in rising order and ending with the movie's size. The
    // stream is renewed first, so two runs over the same movie can be compared.
    const auto demultiplex = [&](const std::vector<size_t>& splits) {
      renewMpegStream(state(), stream(), false);
      std::vector<uint8_t> audio;
      size_t from = 0;
      for (size_t to : splits) {
        for (const MpegStreamCallbackEvent& event : appendHost({movie.begin() + from, movie.begin() + to})) {
          audio.insert(audio.end(), event.payload.begin(), event.payload.end());
        }
        from = to;
      }
      // The pair holds a copy of resyncBuffer, which it needs because the next run renews the
      // stream.
      return std::make_pair(stream().resyncBuffer, audio);
    };
    const auto whole = demultiplex({movie.size()});
    std::vector<size_t> splits;
    // Steps of 1 to 40 bytes cut through start codes, headers and payloads. The loop stops short
    // of the movie's size, which is then added once as the final end.
    for (size_t at = 1 + random() % 40; at < movie.size(); at += 1 + random() % 40) splits.push_back(at);
    splits.push_back(movie.size());
    // Compares inside EXPECT_TRUE, so a mismatch prints the round and not the bytes of both
    // results.
    EXPECT_TRUE(demultiplex(splits) == whole) << "round " << round;
  }
}

TEST_F(PssDemuxerTest, AudioFromGuestMemoryNeedsACallbackAndFromTheFeedIsCopied) {
  const std::vector<uint8_t> packet = pesPacket(0xBD, kAudioPayload, 9000);
  // The packet is consumed although no event comes of it; the later events' addresses show that
  // nothing was left in front of the next packet.
  EXPECT_TRUE(appendGuest(packet).empty());
  registerStreamCallback(1);
  std::vector<MpegStreamCallbackEvent> events = appendGuest(packet);
  ASSERT_EQ(events.size(), 1u);
  // One audio packet now gives two events, one for each registered type, both pointing at the same
  // payload at 9 + 5 = 14.
  registerStreamCallback(2);
  events = appendGuest(packet);
  ASSERT_EQ(events.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].type, i + 1);
    EXPECT_EQ(events[i].data, kGuestBase + 14);
    EXPECT_EQ(events[i].len, kAudioPayload.size());
    EXPECT_EQ(events[i].pts, 9000);
    EXPECT_TRUE(events[i].payload.empty());
  }

  // With no callbacks left, the second half shows that fed audio is staged even so, as a copy with
  // address 0.
  state().callbacks.clear();
  lock_.unlock();
  ps2_stubs::mpegBeginCdStream(nullptr);
  lock_.lock();
  // Creates the stream, so that the feed demultiplexes at once and does not put the bytes in
  // stagingBuffer.
  stream();
  lock_.unlock();
  EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(packet.data(), packet.size(), nullptr), packet.size());
  lock_.lock();
  ASSERT_EQ(state().stagedEvents.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(state().stagedEvents[i].type, i + 1);
    EXPECT_EQ(state().stagedEvents[i].data, 0u);
    EXPECT_EQ(state().stagedEvents[i].payload, kAudioPayload);
  }
}

TEST_F(PssDemuxerTest, TheFeedNeedsABegunStreamAndStagesUntilAStreamExists) {
  // 3 MiB fits under the 4 MiB staging limit once but not twice.
  const std::vector<uint8_t> bytes(0x300000, 0x55);
  lock_.unlock();
  EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(bytes.data(), bytes.size(), nullptr), 0u) << "generation 0";
  lock_.lock();
  EXPECT_TRUE(state().stagingBuffer.empty());
  lock_.unlock();
  ps2_stubs::mpegBeginCdStream(nullptr);
  struct Step {
    size_t staged;
    uint8_t overflow;
  };
  // The second feed would pass 0x400000 bytes: the buffer is dropped and staging stays off.
  for (const Step step : {Step{0x300000, 0}, Step{0, 1}, Step{0, 1}}) {
    // The feed reports all bytes as taken even when it drops them, so the return value does not
    // reveal an overflow; only the flag does.
    EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(bytes.data(), bytes.size(), nullptr), bytes.size());
    lock_.lock();
    EXPECT_EQ(state().stagingBuffer.size(), step.staged);
    EXPECT_EQ(state().stagingOverflow, step.overflow);
    EXPECT_EQ(state().stagingGeneration, 1);
    lock_.unlock();
  }
  // A new CD stream clears the overflow, so these 16 bytes are staged again under generation 2.
  ps2_stubs::mpegBeginCdStream(nullptr);
  EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(bytes.data(), 16, nullptr), 16u);
  lock_.lock();
  EXPECT_EQ(state().stagingBuffer.size(), 16u);
  EXPECT_EQ(state().stagingGeneration, 2);
}

TEST_F(PssDemuxerTest, PacketsNoCallbackTakesAreKeptOnlyUpTo4MiB) {
  registerStreamCallback(1);
  lock_.unlock();
  ps2_stubs::mpegBeginCdStream(nullptr);
  lock_.lock();
  stream();
  lock_.unlock();
  // Each packet stages a copy for type 1, which a callback takes, and one for
  // type 2, which none does.
  constexpr size_t kPayload = 0x8000;
  // 200 packets of 32 KiB are 6.25 MiB for each type, well past the limit.
  constexpr size_t kPackets = 200;
  const std::vector<uint8_t> packet = pesPacket(0xBD, std::vector<uint8_t>(kPayload, 0x42));
  for (size_t i = 0; i < kPackets; ++i) {
    ASSERT_EQ(ps2_stubs::mpegFeedCdStreamData(packet.data(), packet.size(), nullptr), packet.size());
  }
  lock_.lock();
  const std::vector<MpegStreamCallbackEvent>& staged = state().stagedEvents;
  // Events a callback will take do not fall under the limit: all 200 remain, though their payloads
  // exceed 4 MiB.
  EXPECT_EQ(std::count_if(staged.begin(), staged.end(), [](const auto& e) { return e.type == 1; }), kPackets);
  // 4 MiB divided by 32 KiB is 128, so the 72 oldest of type 2 are gone.
  EXPECT_EQ(std::count_if(staged.begin(), staged.end(), [](const auto& e) { return e.type == 2; }),
            0x400000 / kPayload);
  EXPECT_EQ(staged.back().type, 2) << "the newest are kept";
}

TEST_F(PssDemuxerTest, BytesForAStreamThatEndedInThisGenerationAreTakenButIgnored) {
  std::vector<uint8_t> rdram(0x2000000, 0);
  // The stream and the CD stream are both at generation 0 here, so the end still counts.
  stream().streamEnded = 1;
  std::vector<MpegStreamCallbackEvent> events;
  EXPECT_EQ(mpegGatherGuestBytes(state(), kMpeg, stream(), rdram.data(), kGuestBase, 0x40, events), 0x40u);
  EXPECT_TRUE(stream().pending.empty());
  EXPECT_EQ(stream().sawInput, 1);
  // A stream that ended in an earlier CD stream starts again.
  lock_.unlock();
  ps2_stubs::mpegBeginCdStream(nullptr);
  lock_.lock();
  stream().streamEnded = 1;
  // Beginning a CD stream has moved the stream to generation 1, so the old generation is put back
  // by hand.
  stream().generation = 0;
  EXPECT_EQ(mpegGatherGuestBytes(state(), kMpeg, stream(), rdram.data(), kGuestBase, 0x40, events), 0x40u);
  EXPECT_EQ(stream().streamEnded, 0);
  EXPECT_EQ(stream().generation, 1);
  EXPECT_EQ(stream().pending.size(), 3u) << "junk without a start code keeps its tail";
}

TEST_F(PssDemuxerTest, GatheringSplitsAtTheEndOfMainRam) {
  std::vector<uint8_t> rdram(0x2000000, 0);
  // The range starts 16 bytes before the end of the 32 MiB and is 32 bytes long, so its second
  // half must come from address 0. The vector is exactly as large as main RAM, and reading
  // straight on would leave it.
  rdram[0x1FFFFFF] = 0x11;
  rdram[0] = 0x22;
  std::vector<MpegStreamCallbackEvent> events;
  EXPECT_EQ(mpegGatherGuestBytes(state(), kMpeg, stream(), rdram.data(), 0x1FFFFF0, 0x20, events), 0x20u);
  EXPECT_EQ(mpegGatherGuestBytes(state(), kMpeg, stream(), nullptr, kGuestBase, 0x20, events), 0u);
  const std::vector<uint8_t>& pending = stream().pending;
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0], 0) << "the tail kept is the wrapped start of main RAM";
}

TEST_F(PssDemuxerTest, TheEndOfTheCdStreamEndsAndFlushesEveryStream) {
  lock_.unlock();
  ps2_stubs::mpegBeginCdStream(nullptr);
  lock_.lock();
  const std::vector<uint8_t> video = pesPacket(0xE0, {0, 0, 1, 0xB3});
  // One byte is missing, so the packet would wait for more; only the flush at the end can empty
  // pending.
  stream().pending.assign(video.begin(), video.end() - 1);
  // Set by hand because the bytes were put straight into pending; the end skips streams without
  // this mark.
  stream().sawInput = 1;
  MpegStreamState& idle = mpegStream(state(), kMpeg + 0x100);
  lock_.unlock();
  ps2_stubs::mpegEndCdStream(nullptr);
  EXPECT_EQ(ps2_stubs::mpegFeedCdStreamData(video.data(), video.size(), nullptr), 0u) << "the producer ended";
  lock_.lock();
  EXPECT_EQ(state().producerEnded, 1);
  EXPECT_EQ(stream().streamEnded, 1);
  EXPECT_TRUE(stream().pending.empty());
  EXPECT_EQ(idle.streamEnded, 0) << "a stream that saw no input is left as it is";
}

TEST_F(PssDemuxerTest, ABegunCdStreamRenewsStreamsKeepingTheirSize) {
  // Gives the stream and the shared state values that a new CD stream must either keep, as the
  // width and param1, or clear, as the rest.
  stream().width = 640;
  stream().param1 = 3;
  stream().pending = {1, 2, 3};
  state().stagedEvents.emplace_back();
  state().callbackInFlight = 1;
  state().producerEnded = 1;
  lock_.unlock();
  ps2_stubs::mpegBeginCdStream(nullptr);
  lock_.lock();
  EXPECT_EQ(state().generation, 1);
  EXPECT_EQ(state().producerEnded, 0);
  EXPECT_EQ(state().callbackInFlight, 0);
  EXPECT_TRUE(state().stagedEvents.empty());
  EXPECT_EQ(stream().width, 640u);
  EXPECT_EQ(stream().param1, 3u);
  EXPECT_TRUE(stream().pending.empty());
  EXPECT_EQ(stream().generation, 1);
}

}  // namespace
