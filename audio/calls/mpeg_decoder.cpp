/*
 * Turns MPEG-2 video bytes into RGBA pictures. The bytes enter through feed, FFmpeg's parser cuts
 * them into coded frames, sendParsedFrame gives each one to the decoder, and receiveFrames and
 * convertFrame append whatever comes out to the caller's queue. The decoder opens itself on the
 * first feed that has bytes. At the end of a stream, flush drains what the parser and decoder
 * still hold, and close must follow before the object can decode another stream. A false result
 * means decoding cannot go on, while a damaged packet is logged, dropped and counted as success.
 */
#include "audio/calls/mpeg_decoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kMaxReportedErrors = 32;
// The scaler's widest block of RGBA pixels: 16 of them.
constexpr size_t kScalerBlockBytes = 64;

std::atomic<int> rejectedPacketReports{0};
std::atomic<int> receiveFailureReports{0};

// fetch_add returns the count before this call, so reports 0 to 31 are printed and later ones are
// silent. The counters are shared by all decoders in the process.
bool takeReport(std::atomic<int>& reports) {
  return reports.fetch_add(1, std::memory_order_relaxed) < kMaxReportedErrors;
}

void reportError(const char* message, int error) {
  std::fprintf(stderr, "[MPEG] %s%s\n", message, ffmpegErrorText(error).c_str());
}

int64_t ffmpegTimestamp(int64_t ticks) { return ticks < 0 ? AV_NOPTS_VALUE : ticks; }

}  // namespace

std::string ffmpegErrorText(int error) {
  char text[64] = {};
  if (av_strerror(error, text, sizeof text) < 0) return "unknown FFmpeg error";
  return text;
}

bool MpegDecoder::open() {
  if (isOpen_ != 0) return true;
  static std::once_flag logLevel;
  // The log level is global to FFmpeg, so it is set once for the process and not once per decoder.
  std::call_once(logLevel, [] { av_log_set_level(AV_LOG_ERROR); });
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (codec == nullptr) {
    std::fprintf(stderr, "[MPEG] FFmpeg MPEG-2 decoder not found.\n");
    return false;
  }
  parser_ = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  if (parser_ == nullptr) {
    std::fprintf(stderr, "[MPEG] FFmpeg MPEG-video parser not found.\n");
    return false;
  }
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    std::fprintf(stderr, "[MPEG] failed to allocate FFmpeg decoder state.\n");
    // close copes with a half-built state: FFmpeg's free functions accept null pointers, so
    // whichever of the three allocations succeeded is released along with the parser.
    close();
    return false;
  }
  // With one thread a picture comes out as soon as its packets allow; frame threads would hold
  // back further pictures.
  context_->thread_count = 1;
  context_->pkt_timebase = AVRational{1, 90000};
  context_->err_recognition = 0;
  context_->skip_frame = AVDISCARD_DEFAULT;
  if (const int result = avcodec_open2(context_, codec, nullptr); result < 0) {
    reportError("failed to open MPEG decoder: ", result);
    close();
    return false;
  }
  isOpen_ = 1;
  isFlushed_ = 0;
  return true;
}

bool MpegDecoder::feed(const uint8_t* bytes, size_t length, std::deque<MpegPicture>& pictures, int64_t pts,
                       int64_t dts) {
  if (length == 0) return true;
  if (!open()) return false;
  int64_t nextPts = ffmpegTimestamp(pts);
  int64_t nextDts = ffmpegTimestamp(dts);
  // The parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past its input.
  parserInput_.assign(bytes, bytes + length);
  parserInput_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // From here on bytes walks through parserInput_, so nothing in the loop may resize that vector.
  bytes = parserInput_.data();
  while (length > 0) {
    uint8_t* output = nullptr;
    int outputSize = 0;
    const int chunk = static_cast<int>(std::min<size_t>(length, INT_MAX));
    const int used = av_parser_parse2(parser_, context_, &output, &outputSize, bytes, chunk, nextPts, nextDts, 0);
    if (used < 0) {
      reportError("parser failed: ", used);
      return false;
    }
    // No input taken and no frame produced means the parser cannot advance. Without this return
    // the loop would spin forever; the remaining bytes are given up without an error.
    if (used == 0 && outputSize == 0) return true;
    // The timestamps belong to the first bytes of this call. Once the parser has taken them, later
    // chunks go in unstamped, or several frames of one buffer would claim the same time.
    if (used > 0) nextPts = nextDts = AV_NOPTS_VALUE;
    if (outputSize > 0 && !sendParsedFrame(output, outputSize, pictures)) return false;
    bytes += used;
    length -= static_cast<size_t>(used);
  }
  return true;
}

// Hands one frame of the parser's output to the decoder; false only when
// the decoder state cannot go on.
bool MpegDecoder::sendParsedFrame(const uint8_t* data, int size, std::deque<MpegPicture>& pictures) {
  av_packet_unref(packet_);
  // The parser's output is only valid until the next parse, so the packet gets its own memory,
  // which av_new_packet also pads as the decoder requires.
  if (const int result = av_new_packet(packet_, size); result < 0) {
    reportError("failed to allocate packet: ", result);
    return false;
  }
  std::memcpy(packet_->data, data, static_cast<size_t>(size));
  // The parser may return a frame whose start arrived in an earlier feed, so its own timestamps
  // are used and not those of the current call.
  packet_->pts = parser_->pts;
  packet_->dts = parser_->dts;
  int result = avcodec_send_packet(context_, packet_);
  // EAGAIN means the decoder holds pictures that must be taken out before it accepts input. They
  // are drained and the same packet is offered once more.
  if (result == AVERROR(EAGAIN)) {
    if (!receiveFrames(pictures)) {
      av_packet_unref(packet_);
      return false;
    }
    result = avcodec_send_packet(context_, packet_);
  }
  av_packet_unref(packet_);
  if (result == 0 || result == AVERROR(EAGAIN)) return receiveFrames(pictures);
  if (takeReport(rejectedPacketReports)) reportError("decoder rejected packet, dropping: ", result);
  return true;
}

// Takes pictures until the decoder wants more input or has ended. Because of frame reordering, one
// packet may yield no picture or several. A decoding error ends the drain but still returns true;
// only a failed conversion returns false.
bool MpegDecoder::receiveFrames(std::deque<MpegPicture>& pictures) {
  for (;;) {
    const int result = avcodec_receive_frame(context_, frame_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      if (takeReport(receiveFailureReports)) reportError("decoder receive failed, dropping: ", result);
      return true;
    }
    const bool converted = convertFrame(pictures);
    av_frame_unref(frame_);
    if (!converted) return false;
  }
}

bool MpegDecoder::convertFrame(std::deque<MpegPicture>& pictures) {
  const int width = frame_->width;
  const int height = frame_->height;
  if (width <= 0 || height <= 0 || frame_->format == AV_PIX_FMT_NONE) return false;
  // The scaler is kept as long as size and pixel format stay the same. If a new one cannot be
  // made, the remembered values are reset so that they describe no scaler.
  if (scaler_ == nullptr || width != scalerWidth_ || height != scalerHeight_ || frame_->format != scalerFormat_) {
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(width, height, static_cast<AVPixelFormat>(frame_->format), width, height,
                             AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scalerWidth_ = scaler_ != nullptr ? width : 0;
    scalerHeight_ = scaler_ != nullptr ? height : 0;
    scalerFormat_ = scaler_ != nullptr ? frame_->format : -1;
    if (scaler_ == nullptr) {
      std::fprintf(stderr, "[MPEG] failed to create FFmpeg scaler.\n");
      return false;
    }
  }
  MpegPicture picture;
  picture.width = width;
  picture.height = height;
  picture.repeat = static_cast<uint32_t>(std::max(frame_->repeat_pict, 0));
  // Back to the convention of -1 for an absent timestamp, which the pacing code tests with pts <
  // 0.
  picture.pts = frame_->best_effort_timestamp == AV_NOPTS_VALUE ? -1 : frame_->best_effort_timestamp;
  // The scaler writes whole blocks of 16 pixels, past a row's end when the
  // width is not a multiple of them. A picture whose rows hold whole blocks,
  // as movie pictures do, is scaled straight into its own memory; any other
  // goes through rows padded to whole blocks and is copied into its rows.
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // A width of 720 gives 2880 bytes, exactly 45 blocks, and is scaled in place. A width of 360
  // gives 1440 bytes, padded to 1472, and takes the copy below.
  const size_t paddedRowBytes = FFALIGN(rowBytes, kScalerBlockBytes);
  picture.pixels.resize(rowBytes * static_cast<size_t>(height));
  const bool scalesInPlace = paddedRowBytes == rowBytes;
  if (!scalesInPlace) scaledRows_.resize(paddedRowBytes * static_cast<size_t>(height));
  uint8_t* target[1] = {scalesInPlace ? picture.pixels.data() : scaledRows_.data()};
  const int targetStride[1] = {static_cast<int>(paddedRowBytes)};
  const int rows = sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, target, targetStride);
  if (rows <= 0) {
    std::fprintf(stderr, "[MPEG] FFmpeg scaler produced no rows.\n");
    return false;
  }
  for (size_t row = 0; !scalesInPlace && row < static_cast<size_t>(height); ++row) {
    std::memcpy(picture.pixels.data() + row * rowBytes, scaledRows_.data() + row * paddedRowBytes, rowBytes);
  }
  pictures.push_back(std::move(picture));
  return true;
}

bool MpegDecoder::flush(std::deque<MpegPicture>& pictures) {
  if (isOpen_ == 0 || isFlushed_ != 0) return true;
  uint8_t* output = nullptr;
  int outputSize = 0;
  // The parser knows a frame is complete only when the next one starts, so the last frame is still
  // inside it. Empty input pushes it out, and this must come before the null packet, after which
  // the decoder accepts no more data.
  av_parser_parse2(parser_, context_, &output, &outputSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outputSize > 0 && !sendParsedFrame(output, outputSize, pictures)) return false;
  const int result = avcodec_send_packet(context_, nullptr);
  if (result != 0 && result != AVERROR_EOF) {
    reportError("decoder flush failed: ", result);
    return false;
  }
  const bool received = receiveFrames(pictures);
  isFlushed_ = 1;
  return received;
}

void MpegDecoder::close() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
  if (parser_ != nullptr) av_parser_close(parser_);
  parser_ = nullptr;
  scalerWidth_ = 0;
  scalerHeight_ = 0;
  scalerFormat_ = -1;
  isOpen_ = 0;
  isFlushed_ = 0;
}

// c / n is the number of frames per vertical blank, so n / c is the duration. Code 4 gives
// 60060000 / 30030000, exactly 2.0 or 2 << 32; code 3 gives about 2.398.
uint64_t mpegFrameDuration(uint8_t frameRateCode, uint8_t extensionN, uint8_t extensionD) {
  struct FrameRate {
    uint64_t c;
    uint64_t n;
  };
  static constexpr FrameRate kRates[] = {{24024000, 60060000}, {24024, 60000}, {25025, 60000},
                                         {30030000, 60060000}, {30030, 60000}, {50050, 60000},
                                         {60060000, 60060000}, {60060, 60000}};
  if (frameRateCode < 1 || frameRateCode > 8) return 0;
  const FrameRate& rate = kRates[frameRateCode - 1];
  const uint64_t e = rate.c * (uint64_t{extensionN} + 1);
  // Adding e / 2 rounds to nearest. The largest n shifted by 32 leaves room for a factor of up to
  // 71, so extensionD must not exceed 70.
  const uint64_t duration = ((rate.n << 32) * (uint64_t{extensionD} + 1) + e / 2) / e;
  // Code 8 comes to just under 1.0 and is raised to one full vertical blank.
  return std::max(duration, kMpegOneVsync);
}
