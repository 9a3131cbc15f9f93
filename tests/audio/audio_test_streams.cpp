/*
 * Builds audio and movie byte streams in memory, with the video coming from an external ffmpeg
 * run. makeTestMovie ties the parts together: makeTestClip encodes the video and decodes it again
 * for reference, the movie-audio builders make the sound, and muxPss interleaves the two. muxPss
 * first cuts the video into pictures in stream order, since each picture's display time has to be
 * worked out from its headers.
 */
#include "tests/audio/audio_test_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kPtsModulo = int64_t{1} << 33;
// One frame at 30000/1001 Hz on the 90 kHz timestamp clock: 90000 * 1001 / 30000 = 3003.
constexpr int64_t kTicksPerFrame = 3003;

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool runCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Spreads 33 bits over five bytes as groups of 3, 15 and 15, each followed by a 1 marker bit, with
// prefix in the top four bits. Prefix 2 and 3003 ticks give 21 00 01 17 77 in hex.
void putTimestamp(std::vector<uint8_t>& out, uint8_t prefix, int64_t ticks) {
  const auto t = static_cast<uint64_t>(ticks);
  out.push_back(static_cast<uint8_t>((prefix << 4) | ((t >> 29) & 0x0E) | 1));
  out.push_back(static_cast<uint8_t>(t >> 22));
  out.push_back(static_cast<uint8_t>(((t >> 14) & 0xFE) | 1));
  out.push_back(static_cast<uint8_t>(t >> 7));
  out.push_back(static_cast<uint8_t>(((t << 1) & 0xFE) | 1));
}

bool isStartCode(const std::vector<uint8_t>& bytes, size_t at) {
  return at + 3 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

struct ElementaryPicture {
  std::vector<uint8_t> bytes;  // with the sequence and GOP headers in front of it
  uint32_t displayIndex = 0;
};

// Access units in stream order; the display index comes from the GOP's
// position and the picture's temporal reference.
std::vector<ElementaryPicture> splitPictures(const std::vector<uint8_t>& elementary) {
  std::vector<ElementaryPicture> pictures;
  size_t unitStart = 0;
  bool unitHasPicture = false;
  uint32_t gopBase = 0;
  uint32_t gopPictures = 0;
  uint32_t temporalReference = 0;
  const auto closeUnit = [&](size_t end) {
    // Without a picture the unit stays open and unitStart stays put, so sequence and GOP headers
    // end up in front of the picture that follows them.
    if (!unitHasPicture) return;
    pictures.push_back({std::vector<uint8_t>(elementary.begin() + static_cast<std::ptrdiff_t>(unitStart),
                                             elementary.begin() + static_cast<std::ptrdiff_t>(end)),
                        gopBase + temporalReference});
    unitStart = end;
    unitHasPicture = false;
  };
  for (size_t i = 0; i < elementary.size(); ++i) {
    if (!isStartCode(elementary, i)) continue;
    const uint8_t code = elementary[i + 3];
    if (code != 0x00 && code != 0xB3 && code != 0xB8) continue;
    // Must run before the variables below change, because it stores the finished picture with the
    // old gopBase + temporalReference.
    closeUnit(i);
    if (code == 0xB8) {
      // Temporal references restart in each GOP, so the base moves on by the pictures just
      // counted: after a first GOP of 6, reference 2 is display index 8.
      gopBase += gopPictures;
      gopPictures = 0;
    } else if (code == 0x00 && i + 5 < elementary.size()) {
      // The reference has 10 bits, eight in the first byte and two at the top of the second: 00 80
      // gives 2.
      temporalReference = (uint32_t{elementary[i + 4]} << 2) | (elementary[i + 5] >> 6);
      unitHasPicture = true;
      ++gopPictures;
    }
  }
  closeUnit(elementary.size());
  return pictures;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + count)));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// position is the caller's read cursor and moves by the audio bytes taken, without the sub-header:
// 1000 bytes in packets of 700 go as 700, then 300. packetBytes must be above 0 for it to advance.
void appendAudioPacket(std::vector<uint8_t>& out, const std::vector<uint8_t>& audio, size_t& position,
                       size_t packetBytes) {
  if (position >= audio.size()) return;
  std::vector<uint8_t> payload = {0xA0, 0, 0, 0};
  append(payload, slice(audio, position, packetBytes));
  position += payload.size() - 4;
  append(out, pesPacket(0xBD, payload));
}

}  // namespace

std::optional<TestClip> makeTestClip(const fs::path& folder, int width, int height, int frames,
                                     bool withReferenceFrames) {
  const fs::path video = folder / "clip.m2v";
  const fs::path raw = folder / "clip.rgba";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  if (!runCommand(ffmpeg + "-f lavfi -i testsrc=size=" + size + ":rate=30000/1001 -frames:v " +
                  std::to_string(frames) + " -c:v mpeg2video -b:v 4M -bf 2 -g 6 -threads 1 -f mpeg2video " +
                  quoted(video))) {
    return std::nullopt;
  }
  TestClip clip;
  clip.width = width;
  clip.height = height;
  clip.elementary = readFile(video);
  if (withReferenceFrames) {
    // Decodes the encoded file rather than the test source, so the reference frames include the
    // coding loss.
    if (!runCommand(ffmpeg + "-threads 1 -i " + quoted(video) +
                    " -sws_flags bilinear -f rawvideo -pix_fmt rgba " + quoted(raw))) {
      return std::nullopt;
    }
    const std::vector<uint8_t> all = readFile(raw);
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes) clip.rgbaFrames.push_back(slice(all, at, frameBytes));
  }
  return clip;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& part : parts) append(out, part);
  return out;
}

// Size and rate are stored big-endian, so 22050 becomes 00 00 56 22. dataSize is written as given
// and need not match the blocks.
std::vector<uint8_t> vagImage(uint32_t dataSize, uint32_t rate, const std::vector<std::vector<uint8_t>>& blocks,
                              const char* magic) {
  std::vector<uint8_t> image(48, 0);
  for (int i = 0; i < 4; ++i) {
    image[i] = static_cast<uint8_t>(magic[i]);
    image[12 + i] = static_cast<uint8_t>(dataSize >> (24 - 8 * i));
    image[16 + i] = static_cast<uint8_t>(rate >> (24 - 8 * i));
  }
  for (const std::vector<uint8_t>& block : blocks) {
    std::vector<uint8_t> padded = block;
    padded.resize(16, 0);
    append(image, padded);
  }
  return image;
}

std::vector<uint8_t> movieAudioHeader(const MovieAudioFormat& format) {
  std::vector<uint8_t> out;
  putTag(out, "SShd");
  putLittleEndian(out, format.headerSize);
  for (const uint32_t word : {format.type, format.rate, format.channels, format.interleave}) {
    putLittleEndian(out, word);
  }
  // Pads the chunk to its declared size: the four words fill 16 of 24 bytes and 8 zeros follow. A
  // headerSize below 16 would cut words off.
  out.resize(8 + format.headerSize, 0);
  putTag(out, "SSbd");
  putLittleEndian(out, format.body);
  return out;
}

std::vector<uint8_t> movieAudioBlock(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
  std::vector<uint8_t> out;
  for (const std::vector<int16_t>* channel : {&left, &right}) {
    for (const int16_t value : *channel) {
      out.push_back(static_cast<uint8_t>(value));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    }
  }
  return out;
}

std::vector<uint8_t> packHeader(bool mpeg2, uint8_t stuffing) {
  std::vector<uint8_t> out = {0, 0, 1, 0xBA};
  if (!mpeg2) {
    append(out, {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01});
    return out;
  }
  // The low three bits of the last byte announce the stuffing, so it must be 0 to 7: 3 gives 0xFB
  // and three 0xFF bytes.
  append(out, {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, static_cast<uint8_t>(0xF8 | stuffing)});
  out.resize(out.size() + stuffing, 0xFF);
  return out;
}

std::vector<uint8_t> pesPacket(uint8_t streamId, const std::vector<uint8_t>& payload, int64_t pts, int64_t dts) {
  std::vector<uint8_t> header;
  uint8_t flags = 0;
  if (pts >= 0) {
    flags = dts >= 0 ? 0xC0 : 0x80;
    putTimestamp(header, dts >= 0 ? 3 : 2, pts);
    if (dts >= 0) putTimestamp(header, 1, dts);
  }
  // Counts what follows the length field and must fit 16 bits: a payload of 2000 with a PTS alone
  // gives 3 + 5 + 2000 = 2008.
  const size_t length = 3 + header.size() + payload.size();
  std::vector<uint8_t> out = {0, 0, 1, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                              0x81, flags, static_cast<uint8_t>(header.size())};
  append(out, header);
  append(out, payload);
  return out;
}

PssMux muxPss(const std::vector<uint8_t>& elementary, const PssMuxOptions& options) {
  const std::vector<ElementaryPicture> pictures = splitPictures(elementary);
  PssMux mux;
  mux.displayPts.assign(pictures.size(), -1);
  size_t audioPosition = 0;
  for (size_t index = 0; index < pictures.size(); ++index) {
    const ElementaryPicture& picture = pictures[index];
    // With untimedEvery 4, indexes 3, 7 and 11 carry no PTS and their displayPts entries stay -1.
    const bool timed = options.untimedEvery == 0 || (index + 1) % options.untimedEvery != 0;
    const int64_t pts = (options.firstPts + int64_t{picture.displayIndex} * kTicksPerFrame) % kPtsModulo;
    if (timed && picture.displayIndex < mux.displayPts.size()) mux.displayPts[picture.displayIndex] = pts;
    append(mux.bytes, packHeader(true, static_cast<uint8_t>(index % 8)));
    for (size_t at = 0; at < picture.bytes.size(); at += options.videoPacketBytes) {
      // Within a picture only the first packet is stamped. videoPacketBytes must be above 0 for
      // the loop to advance.
      append(mux.bytes, pesPacket(0xE0, slice(picture.bytes, at, options.videoPacketBytes),
                                  at == 0 && timed ? pts : -1));
    }
    appendAudioPacket(mux.bytes, options.audio, audioPosition, options.audioPacketBytes);
    if (index == 0) {
      append(mux.bytes, pesPacket(0xE0, {}, pts));
      append(mux.bytes, pesPacket(0xBD, {}));
      append(mux.bytes, pesPacket(0xBE, std::vector<uint8_t>(100, 0xFF)));
    }
  }
  // Audio that outlasts the pictures goes into MPEG-1 packs. In the test movie 12328 bytes meet 14
  // pictures at 700 each, so 2528 remain for four more packs.
  while (audioPosition < options.audio.size()) {
    append(mux.bytes, packHeader(false, 0));
    appendAudioPacket(mux.bytes, options.audio, audioPosition, options.audioPacketBytes);
  }
  append(mux.bytes, pesPacket(0xE0, {0, 0, 1, 0xB7}));
  append(mux.bytes, {0, 0, 1, 0xB9});
  return mux;
}

std::optional<TestMovie> makeTestMovie(const fs::path& folder) {
  constexpr uint32_t kInterleave = 512;
  constexpr int kAudioBlocks = 12;
  std::optional<TestClip> clip = makeTestClip(folder, 96, 64, 14, true);
  if (!clip) return std::nullopt;
  TestMovie movie;
  movie.clip = std::move(*clip);
  movie.audio = movieAudioHeader({1, 22050, 2, kInterleave, kAudioBlocks * kInterleave * 2, 24});
  for (int block = 0; block < kAudioBlocks; ++block) {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    // kInterleave counts bytes, so a block holds 256 samples per channel, and n runs on across
    // blocks without a jump.
    for (uint32_t i = 0; i < kInterleave / 2; ++i) {
      const int n = block * 256 + static_cast<int>(i);
      left.push_back(static_cast<int16_t>(std::lround(12000.0 * std::sin(n * 0.05))));
      right.push_back(static_cast<int16_t>(n * 7 - 20000));
      movie.pcm.push_back(left.back());
      movie.pcm.push_back(right.back());
    }
    append(movie.audio, movieAudioBlock(left, right));
  }
  PssMuxOptions options;
  // The first three pictures shown fall below 2^33 and the fourth lands on 0.
  options.firstPts = (int64_t{1} << 33) - 3 * 3003;
  options.untimedEvery = 4;
  options.audio = movie.audio;
  movie.mux = muxPss(movie.clip.elementary, options);
  return movie;
}

// Divides by a's size while summing only the common length, so the sizes should match. {10, 20}
// against {13, 20} gives 1.5; an empty a gives 0.
double meanAbsoluteDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}
