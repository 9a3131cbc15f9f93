#pragma once
// Sound and movie fixtures for the tests: VAG images, MPEG-2 clips made with
// the ffmpeg command (with its own RGBA decoding as the reference), the
// movie-audio byte stream, and a PSS muxer that wraps both in packs and PES
// packets.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);

// A VAG image: the 48-byte header with the data size and rate, then the
// blocks, each padded to 16 bytes.
std::vector<uint8_t> vagImage(uint32_t dataSize, uint32_t rate, const std::vector<std::vector<uint8_t>>& blocks,
                              const char* magic = "VAGp");

struct TestClip {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> elementary;                // MPEG-2 video, 30000/1001 Hz, with B pictures
  std::vector<std::vector<uint8_t>> rgbaFrames;   // the ffmpeg command's decoding, display order
};

// FFmpeg's test picture encoded by the ffmpeg command; the reference frames
// only when asked. Empty when the command fails.
std::optional<TestClip> makeTestClip(const std::filesystem::path& folder, int width, int height, int frames,
                                     bool withReferenceFrames);

struct MovieAudioFormat {
  uint32_t type = 1;
  uint32_t rate = 48000;
  uint32_t channels = 2;
  uint32_t interleave = 512;
  uint32_t body = 0;
  uint32_t headerSize = 24;
};

// The movie-audio stream's "SShd" header chunk and the "SSbd" chunk header.
std::vector<uint8_t> movieAudioHeader(const MovieAudioFormat& format);
// One block: interleave bytes of left samples, then as many of right samples.
std::vector<uint8_t> movieAudioBlock(const std::vector<int16_t>& left, const std::vector<int16_t>& right);

// A pack header: the MPEG-2 form (14 bytes plus stuffing) or the MPEG-1 form (12 bytes).
std::vector<uint8_t> packHeader(bool mpeg2, uint8_t stuffing);
// A PES packet of the MPEG-2 form; timestamps of -1 are left out.
std::vector<uint8_t> pesPacket(uint8_t streamId, const std::vector<uint8_t>& payload, int64_t pts = -1,
                               int64_t dts = -1);

struct PssMuxOptions {
  int64_t firstPts = 0;       // of the first picture shown; PTS wrap at 2^33
  uint32_t untimedEvery = 0;  // every n-th picture in stream order carries no PTS
  size_t videoPacketBytes = 2000;
  size_t audioPacketBytes = 700;
  std::vector<uint8_t> audio;  // carried in 0xBD packets behind a 4-byte sub-header
};

struct PssMux {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> displayPts;  // per picture in display order, -1 when untimed
};

// Packs, video PES packets per picture, the audio packets between them, an
// empty video and audio packet, a padding packet, the sequence end and the
// program end.
PssMux muxPss(const std::vector<uint8_t>& elementary, const PssMuxOptions& options);

// A movie: a clip of 14 pictures of 96 x 64 with its reference frames, whose
// display times wrap past 2^33 and every fourth of which is untimed, and a
// stereo PCM track of 12 blocks at 22050 Hz, muxed with the defaults above.
struct TestMovie {
  TestClip clip;
  std::vector<int16_t> pcm;    // interleaved stereo
  std::vector<uint8_t> audio;  // the movie-audio stream, header chunks included
  PssMux mux;
};

std::optional<TestMovie> makeTestMovie(const std::filesystem::path& folder);

// The mean of the byte-wise differences of two pictures of one size.
double meanAbsoluteDifference(std::span<const uint8_t> a, std::span<const uint8_t> b);
