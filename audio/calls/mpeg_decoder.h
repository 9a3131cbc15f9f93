#pragma once
// MPEG-2 video of a movie stream turned into RGBA pictures: the front end
// learns the frame rate from sequence headers, holds video back until a clean
// sequence header (after the start or a decoder failure) and notes the
// sequence end; MpegDecoder owns FFmpeg's parser, decoder and scaler.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "audio/calls/mpeg_state.h"

struct AVCodecParserContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class MpegDecoder {
 public:
  MpegDecoder() = default;
  ~MpegDecoder() { close(); }
  MpegDecoder(const MpegDecoder&) = delete;
  MpegDecoder& operator=(const MpegDecoder&) = delete;

  bool open();
  // Timestamps are 90 kHz ticks, -1 when absent; decoded pictures are appended.
  bool feed(const uint8_t* bytes, size_t length, std::deque<MpegPicture>& pictures, int64_t pts, int64_t dts);
  bool receiveFrames(std::deque<MpegPicture>& pictures);
  bool convertFrame(std::deque<MpegPicture>& pictures);
  // Drains the last pictures at the end of the stream; later calls do nothing.
  bool flush(std::deque<MpegPicture>& pictures);
  void close();

  bool isOpen() const { return isOpen_ != 0; }

 private:
  bool sendParsedFrame(const uint8_t* data, int size, std::deque<MpegPicture>& pictures);

  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> parserInput_;
  std::vector<uint8_t> scaledRows_;  // for widths that are no whole blocks
  SwsContext* scaler_ = nullptr;
  int32_t scalerWidth_ = 0;
  int32_t scalerHeight_ = 0;
  int32_t scalerFormat_ = -1;
  uint8_t isOpen_ = 0;
  uint8_t isFlushed_ = 0;
};

std::string ffmpegErrorText(int error);

// Vertical blanks of 60000/1001 Hz per frame in 32.32 units, at least 1.0;
// 0 for an unknown frame_rate_code.
uint64_t mpegFrameDuration(uint8_t frameRateCode, uint8_t extensionN, uint8_t extensionD);

// The caller holds the MPEG mutex.
void mpegFeedVideo(MpegGlobalState& state, MpegStreamState& stream, const uint8_t* bytes, size_t length, int64_t pts,
                   int64_t dts);
void sniffSequenceHeader(MpegStreamState& stream, const uint8_t* bytes, size_t length);
