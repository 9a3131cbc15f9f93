#pragma once
// The optional WAV dumps of the SPU2 output: 48 kHz, stereo, 16-bit PCM files
// whose header is kept current while they grow.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {
struct FileOpenFailure;
}

inline constexpr uint32_t kWavHeaderBytes = 44;

// The 44-byte header of a PCM file with dataSize bytes of samples.
bool writeWavHeader(std::FILE* file, uint32_t dataSize);

struct Spu2WavDump {
  using Clock = std::chrono::steady_clock;

  std::FILE* file = nullptr;
  uint32_t bytesWritten = 0;
  uint32_t bytesAtHeader = 0;  // data size last written into the header
  Clock::time_point headerTime;  // when the header was last written

  bool isOpen() const { return file != nullptr; }
  // Truncates path and writes an empty header; false when it cannot be opened,
  // with why in *failure. Only a regular file is opened: a FIFO there would
  // hold the mixer until a reader came.
  bool open(const std::string& path, platform::FileOpenFailure* failure = nullptr);
  // Appends the bytes while the file stays 256 bytes short of 4 GiB, then
  // refreshes the header when it is due: after 96000 bytes, and at least once
  // a second while the file grows, so that a run that is killed leaves a file
  // whose header claims nearly all of it.
  void append(const void* bytes, uint32_t count);
  // Rewrites the header when it is behind; a failed seek skips it this time.
  void refreshHeader();
  // Final header, then closed; the counters start again.
  void close();
};

// The dump prefix from the variable's value: a trailing ".wav", ".WAV" or
// ".Wav" is dropped; an empty result means no dump.
std::string wavDumpPrefix(const char* value);
