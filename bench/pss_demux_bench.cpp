// The PSS feed of a movie stream at 8, 16 and 32 MiB, fed in 64 KiB pieces as
// the CD layer's host feed hands it on: the time grows with the stream, not
// with its square. Two streams that used to be rescanned whole on every
// piece: a video packet of length 0 whose end never comes, and video that
// holds no clean sequence header, which the decoder's front end searches
// for a place to start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_state.h"

namespace {

constexpr size_t kPieceBytes = 64 * 1024;
constexpr size_t kSectorBytes = 2048;
constexpr uint32_t kStream = 0x1000;

// An MPEG-2 pack header without stuffing.
void appendPackHeader(std::vector<uint8_t>& out) {
  const uint8_t pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  out.insert(out.end(), pack, pack + sizeof pack);
}

// Bytes without a zero or a one, so that no 00 00 01 forms even after
// header bytes that end in zeros.
void appendFiller(std::vector<uint8_t>& out, size_t count, uint32_t seed) {
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out.push_back(static_cast<uint8_t>(2 + (seed >> 24) % 254));
  }
}

std::vector<uint8_t> unendedVideoPacket(size_t size) {
  std::vector<uint8_t> stream;
  appendPackHeader(stream);
  const uint8_t header[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
  stream.insert(stream.end(), header, header + sizeof header);
  appendFiller(stream, size - stream.size(), 7);
  return stream;
}

// Sector-sized packs, each with one video packet of a length that fills it.
std::vector<uint8_t> videoWithoutSequenceHeader(size_t size) {
  std::vector<uint8_t> stream;
  for (uint32_t sector = 0; stream.size() < size; ++sector) {
    appendPackHeader(stream);
    const size_t payload = kSectorBytes - 14 - 9;
    const uint16_t length = static_cast<uint16_t>(payload + 3);
    const uint8_t header[] = {0, 0, 1, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80, 0,
                              0};
    stream.insert(stream.end(), header, header + sizeof header);
    appendFiller(stream, payload, sector);
  }
  stream.resize(size);
  return stream;
}

void startStream() {
  ps2_stubs::resetMpegState();
  ps2_stubs::mpegBeginCdStream(nullptr);
  std::lock_guard lock(mpegMutex());
  mpegStream(mpegGlobalState(), kStream);
}

template <std::vector<uint8_t> (*makeStream)(size_t)>
void feedPss(benchmark::State& state) {
  const std::vector<uint8_t> stream = makeStream(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    state.PauseTiming();
    startStream();
    state.ResumeTiming();
    for (size_t at = 0; at < stream.size(); at += kPieceBytes) {
      const size_t piece = std::min(kPieceBytes, stream.size() - at);
      if (ps2_stubs::mpegFeedCdStreamData(stream.data() + at, piece, nullptr) != piece) {
        state.SkipWithError("the feed refused a piece");
        return;
      }
    }
  }
  std::lock_guard lock(mpegMutex());
  state.counters["pendingMiB"] =
      static_cast<double>(mpegStream(mpegGlobalState(), kStream).pending.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

BENCHMARK(feedPss<unendedVideoPacket>)->Name("feedPss/unendedVideoPacket")->Arg(8)->Arg(16)->Arg(32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(feedPss<videoWithoutSequenceHeader>)->Name("feedPss/videoWithoutSequenceHeader")->Arg(8)->Arg(16)->Arg(32)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
