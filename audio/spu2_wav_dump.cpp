/*
 * Writes the machine's dry and wet output to two WAV files as the mixer produces it. Frames
 * collect in two stage buffers that share one fill count, and a full stage is appended to both
 * files. Each file starts with a header for zero bytes, which is rewritten in place as samples
 * follow, so a rewrite between appends must leave the position at the end of the file. Closing
 * drops what is still staged, so a flush has to come first to keep it.
 */
#include "audio/spu2_wav_dump.h"

#include <array>
#include <cstring>

#include "audio/spu2_machine.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kSampleRate = 48000;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr uint32_t kHeaderRefreshBytes = 95999;
constexpr auto kHeaderRefreshInterval = std::chrono::seconds(1);
// A RIFF size field is 32 bits; the file stops growing a little before that.
constexpr uint64_t kLargestFile = uint64_t{1} << 32;
// Keeps dataSize + 36 within 32 bits: at most 2^32 - 256 bytes of samples fit, so the RIFF size
// peaks at 2^32 - 220.
constexpr uint64_t kSizeMargin = 256;

void putU16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }
void putU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

bool writeWavHeader(std::FILE* file, uint32_t dataSize) {
  std::array<uint8_t, kWavHeaderBytes> header{};
  std::memcpy(header.data(), "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 header bytes, plus the
  // samples.
  putU32(header.data() + 4, dataSize + 36);
  std::memcpy(header.data() + 8, "WAVEfmt ", 8);
  putU32(header.data() + 16, 16);
  putU16(header.data() + 20, 1);
  putU16(header.data() + 22, kChannels);
  putU32(header.data() + 24, kSampleRate);
  putU32(header.data() + 28, kSampleRate * kBlockAlign);
  putU16(header.data() + 32, kBlockAlign);
  putU16(header.data() + 34, kBitsPerSample);
  std::memcpy(header.data() + 36, "data", 4);
  putU32(header.data() + 40, dataSize);
  return std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

bool Spu2WavDump::open(const std::string& path, platform::FileOpenFailure* failure) {
  file = platform::openRegularFile(path, "wb", failure);
  bytesWritten = 0;
  bytesAtHeader = 0;
  if (file == nullptr) return false;
  writeWavHeader(file, 0);
  headerTime = Clock::now();
  return true;
}

void Spu2WavDump::append(const void* bytes, uint32_t count) {
  // The sum is taken in 64 bits, so it cannot wrap; a piece that would pass the limit is dropped
  // whole.
  if (!isOpen() || uint64_t{bytesWritten} + count + kSizeMargin > kLargestFile) return;
  bytesWritten += static_cast<uint32_t>(std::fwrite(bytes, 1, count, file));
  // bytesAtHeader is 0 until the header has claimed some samples, so the first append refreshes it
  // at once.
  if (bytesAtHeader == 0 || bytesWritten - bytesAtHeader > kHeaderRefreshBytes ||
      Clock::now() - headerTime >= kHeaderRefreshInterval) {
    refreshHeader();
  }
}

void Spu2WavDump::refreshHeader() {
  if (!isOpen() || bytesAtHeader == bytesWritten || std::fseek(file, 0, SEEK_SET) != 0) return;
  writeWavHeader(file, bytesWritten);
  // Back to the end, or the next append would overwrite the samples right after the header.
  std::fseek(file, 0, SEEK_END);
  std::fflush(file);
  bytesAtHeader = bytesWritten;
  headerTime = Clock::now();
}

void Spu2WavDump::close() {
  if (!isOpen()) return;
  if (std::fseek(file, 0, SEEK_SET) == 0) writeWavHeader(file, bytesWritten);
  std::fflush(file);
  std::fclose(file);
  file = nullptr;
  bytesWritten = 0;
  bytesAtHeader = 0;
}

std::string wavDumpPrefix(const char* value) {
  if (value == nullptr) return {};
  std::string prefix(value);
  if (prefix.size() >= 4) {
    const std::string ending = prefix.substr(prefix.size() - 4);
    if (ending == ".wav" || ending == ".WAV" || ending == ".Wav") prefix.resize(prefix.size() - 4);
  }
  return prefix;
}

void Spu2Machine::openWavDumps() {
  const std::string paths[] = {dumpPrefix + ".wav", dumpPrefix + "_wet.wav"};
  Spu2WavDump* const dumps[] = {&dryDump, &wetDump};
  for (size_t i = 0; i < 2; ++i) {
    platform::FileOpenFailure failure;
    if (!dumps[i]->open(paths[i], &failure)) {
      std::fprintf(stderr, "[spu2] WAV dump '%s' not written: %s\n", paths[i].c_str(), failure.reason.c_str());
    }
  }
  // One file that opened is enough to go on, since append ignores a closed one.
  if (!dryDump.isOpen() && !wetDump.isOpen()) dumpEnabled = false;
}

void Spu2Machine::stageDumpFrames(Spu2StereoFrame dry, Spu2StereoFrame wet) {
  dryStage[stagedFrames] = dry;
  wetStage[stagedFrames] = wet;
  if (++stagedFrames < kWavStageFrames) return;
  flushWavDumpBuffer();
}

void Spu2Machine::dumpSilence(uint64_t frames) {
  if (!dryDump.isOpen() && !wetDump.isOpen()) return;
  // Silence goes through the stage too, so that it lands after the frames already waiting there.
  for (uint64_t i = 0; i < frames; ++i) stageDumpFrames(Spu2StereoFrame{}, Spu2StereoFrame{});
}

void Spu2Machine::flushWavDumpBuffer() {
  const uint32_t bytes = stagedFrames * static_cast<uint32_t>(sizeof(Spu2StereoFrame));
  stagedFrames = 0;
  if (bytes == 0) return;
  dryDump.append(dryStage.data(), bytes);
  wetDump.append(wetStage.data(), bytes);
}

void Spu2Machine::closeWavDumps() {
  dryDump.close();
  wetDump.close();
  stagedFrames = 0;
}
