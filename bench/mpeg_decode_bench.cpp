// MPEG-2 movie video decoded to RGBA pictures on one core, as the movie
// streams do: 640 x 448 at 30000/1001 frames per second, fed in PES-sized
// pieces. "realtime" is decoded frames per second over the clip's own rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

#include "audio/mpeg_decoder.h"
#include "tests/audio/audio_test_streams.h"
#include "tests/platform/scoped_environment.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 448;
constexpr int kFrames = 120;
constexpr double kFramesPerSecond = 30000.0 / 1001.0;
constexpr size_t kPieceBytes = 2024;

void decodeMovieVideo(benchmark::State& state) {
  TemporaryFolder folder;
  const std::optional<TestClip> clip = makeTestClip(folder.path(), kWidth, kHeight, kFrames, false);
  if (!clip) {
    state.SkipWithError("the ffmpeg command could not make the clip");
    return;
  }
  MpegGlobalState global;
  size_t frames = 0;
  for (auto _ : state) {
    MpegStreamState stream;
    const std::vector<uint8_t>& video = clip->elementary;
    // The pictures are taken as they come, as the guest's picture calls take them.
    for (size_t at = 0; at < video.size(); at += kPieceBytes) {
      mpegFeedVideo(global, stream, video.data() + at, std::min(kPieceBytes, video.size() - at), -1, -1);
      frames += stream.pictures.size();
      stream.pictures.clear();
    }
    stream.decoder->flush(stream.pictures);
    frames += stream.pictures.size();
  }
  if (frames != static_cast<size_t>(state.iterations()) * kFrames) state.SkipWithError("pictures went missing");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kFramesPerSecond, benchmark::Counter::kIsRate);
}

BENCHMARK(decodeMovieVideo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
