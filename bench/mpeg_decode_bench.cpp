// MPEG-2 movie video decoded to RGBA pictures on one core, as the movie
// streams do: 640 x 448 at 30000/1001 frames per second, fed in PES-sized
// pieces. "realtime" is decoded frames per second over the clip's own rate.
// FFmpeg's own decode and conversion of the clip is measured beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "audio/calls/mpeg_decoder.h"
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

// FFmpeg's own decode and bilinear conversion of the same clip on one core:
// its parser and decoder fed in the same pieces, each frame converted to
// RGBA into one buffer that is reused. The movie decoder is measured against
// this.
class ReferenceDecoder {
 public:
  ReferenceDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    parser_ = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = 1;
    avcodec_open2(context_, codec, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~ReferenceDecoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
    av_parser_close(parser_);
  }
  ReferenceDecoder(const ReferenceDecoder&) = delete;
  ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

  // Returns the frames decoded; bytes carry the parser's input padding.
  size_t feed(const uint8_t* bytes, size_t length) {
    size_t frames = 0;
    while (length > 0) {
      const int used = av_parser_parse2(parser_, context_, &packet_->data, &packet_->size, bytes,
                                        static_cast<int>(length), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      bytes += used;
      length -= static_cast<size_t>(used);
      if (packet_->size > 0) frames += decode(packet_);
    }
    return frames;
  }
  size_t drain() {
    av_parser_parse2(parser_, context_, &packet_->data, &packet_->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    size_t frames = packet_->size > 0 ? decode(packet_) : 0;
    return frames + decode(nullptr);
  }

 private:
  size_t decode(const AVPacket* packet) {
    avcodec_send_packet(context_, packet);
    size_t frames = 0;
    while (avcodec_receive_frame(context_, frame_) == 0) {
      convert();
      ++frames;
    }
    return frames;
  }
  void convert() {
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                   frame_->width, frame_->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
    rgba_.resize(static_cast<size_t>(frame_->width) * static_cast<size_t>(frame_->height) * 4);
    uint8_t* target[1] = {rgba_.data()};
    const int stride[1] = {frame_->width * 4};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, target, stride);
    benchmark::DoNotOptimize(rgba_.data());
  }

  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> rgba_;
};

void ffmpegReferenceDecode(benchmark::State& state) {
  TemporaryFolder folder;
  const std::optional<TestClip> clip = makeTestClip(folder.path(), kWidth, kHeight, kFrames, false);
  if (!clip) {
    state.SkipWithError("the ffmpeg command could not make the clip");
    return;
  }
  std::vector<uint8_t> padded = clip->elementary;
  padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  size_t frames = 0;
  for (auto _ : state) {
    ReferenceDecoder decoder;
    const size_t size = clip->elementary.size();
    for (size_t at = 0; at < size; at += kPieceBytes) frames += decoder.feed(padded.data() + at, std::min(kPieceBytes, size - at));
    frames += decoder.drain();
  }
  if (frames != static_cast<size_t>(state.iterations()) * kFrames) state.SkipWithError("pictures went missing");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(ffmpegReferenceDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
