#pragma once
// Movie fixtures for the tests: MPEG-2 clips made with the ffmpeg command
// (with its own RGBA decoding as the reference), the movie-audio byte stream,
// and a PSS muxer that wraps both in packs and PES packets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A folder of its own below the temporary folder, removed with the object.
class TestFolder {
 public:
  explicit TestFolder(const std::string& name);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

// The movie-audio stream: an "SShd" header chunk and an "SSbd" chunk of the
// given body size.
std::vector<uint8_t> movieAudioHeader(uint32_t rate, uint32_t interleave, uint32_t bodySize);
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
