// Movie audio: the "SShd"/"SSbd" byte stream parsed into interleaved stereo
// samples and handed to a raylib stream in blocks of 0x4000 frames. The
// stream and the movie clock start with the first block handed over.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "audio/host_audio_player.h"
#include "audio/movie_audio_stream.h"

namespace {

constexpr uint32_t kGuestOffsetMask = 0x1FFFFFF;
constexpr uint64_t kGuestRamBytes = 0x2000000;
constexpr size_t kTagBytes = 4;
constexpr size_t kHeaderChunkBytes = 32;
constexpr uint32_t kMinHeaderSize = 24;
constexpr uint32_t kPcm16 = 1;
// Bytes searched for a header tag, and bytes a found header waits for its
// body chunk, before they are given up.
constexpr size_t kHeaderSearchBytes = 4096;
// One byte less than a tag, so a tag cut by the end of a submission is found when its rest comes.
constexpr size_t kKeptTailBytes = 3;
// One channel's bytes per block; PSS movies use a few hundred.
constexpr uint32_t kMaxInterleave = 0x10000;
constexpr int kBlockFrames = 0x4000;
constexpr size_t kBlockSamples = kBlockFrames * 2;
// Queued audio beyond this is dropped oldest first, down to half of it.
constexpr uint64_t kMaxQueuedSeconds = 8;

int16_t readLittleEndian16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Returns npos when from lies at or past the end, which keeps the search from starting beyond the
// buffer.
size_t findTag(const std::vector<uint8_t>& bytes, const char* tag, size_t from) {
  if (from >= bytes.size()) return std::string::npos;
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), tag, tag + kTagBytes);
  return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

void keepTail(std::vector<uint8_t>& bytes, size_t keep) {
  if (bytes.size() > keep) bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(keep));
}

// The steady clock does not jump when the system time is changed, so movie time cannot run
// backwards.
int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct MovieAudioFormat {
  uint32_t type = 0;
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint32_t interleave = 0;
  uint32_t body = 0;

  // convertBlocks relies on these limits: it reads one left and one right half per block, needs
  // whole 16-bit samples, hence an even interleave, and needs a block above zero bytes to advance.
  bool supported() const {
    return type == kPcm16 && rate != 0 && channels == 2 && interleave >= 2 && interleave % 2 == 0 &&
           interleave <= kMaxInterleave;
  }
};

void traceFormat(const char* stage, const MovieAudioFormat& f) {
  if (!hostAudioTracesOn()) return;
  std::fprintf(stderr, "[vorlane:boot162-movie-audio] stage=%s type=%u rate=%u channels=%u interleave=%u body=%u\n",
               stage, f.type, f.rate, f.channels, f.interleave, f.body);
}

// Finds the header and the body chunk; true once the format is accepted.
bool acceptHeader(MovieAudioStream& m) {
  // While the answer is false for want of bytes, a header found so far stays in pending, and the
  // next call starts over with more data behind it.
  std::vector<uint8_t>& pending = m.pendingBytes;
  for (;;) {
    const size_t tag = findTag(pending, "SShd", 0);
    if (tag == std::string::npos) {
      if (pending.size() > kHeaderSearchBytes) keepTail(pending, kKeptTailBytes);
      return false;
    }
    const size_t available = pending.size() - tag;
    if (available < kHeaderChunkBytes) return false;
    const uint8_t* header = pending.data() + tag;
    const uint32_t headerSize = readLittleEndian32(header + 4);
    if (headerSize < kMinHeaderSize) {
      // The mark makes queueMovieAudio ignore further bytes until the movie audio is reset.
      m.unsupported = true;
      if (hostAudioTracesOn()) {
        std::fprintf(stderr, "[vorlane:boot162-movie-audio] stage=unsupported-header structSize=%u\n", headerSize);
      }
      return false;
    }
    // The body size is left at 0 because it stands in the body chunk, which may not have arrived.
    MovieAudioFormat format{readLittleEndian32(header + 8), readLittleEndian32(header + 12),
                            readLittleEndian32(header + 16), readLittleEndian32(header + 20), 0};
    // The size counts from byte 8 of the chunk: a tag at 0 with size 24 puts the next chunk at 32.
    // The sum is 64 bits wide, so a huge size cannot wrap back into the buffer.
    const uint64_t nextChunk = tag + 8 + uint64_t{headerSize};
    const size_t body = nextChunk < pending.size() ? findTag(pending, "SSbd", nextChunk) : std::string::npos;
    // The body's tag alone is not enough; its size field must be there as well.
    if (body == std::string::npos || body + 8 > pending.size()) {
      // A header whose body chunk never comes is dropped, so a later one is found.
      if (available <= kHeaderSearchBytes) return false;
      // Removing just the tag, not the whole header chunk, leaves any later tag behind it to be
      // found on the next round.
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(tag + kTagBytes));
      continue;
    }
    m.bodySeen = true;
    format.body = readLittleEndian32(pending.data() + body + 4);
    if (!format.supported()) {
      m.unsupported = true;
      traceFormat("unsupported-format", format);
      return false;
    }
    m.sampleRate = format.rate;
    m.channels = format.channels;
    m.interleave = format.interleave;
    m.bodyRemaining = format.body;
    m.headerAccepted = true;
    // pendingBytes now begins at the first sample byte, the point from which bodyRemaining counts.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(body + 8));
    // Bytes past the body's end are never played.
    if (pending.size() > m.bodyRemaining) pending.resize(m.bodyRemaining);
    traceFormat("header", format);
    return true;
  }
}

// Whole blocks of the body become stereo frames; a final partial block is
// never played.
void convertBlocks(MovieAudioStream& m) {
  // An interleave of 512 makes blocks of 1024 bytes, which yield 256 frames or 512 queued samples.
  const size_t block = size_t{m.interleave} * 2;
  const size_t framesPerBlock = m.interleave / 2;
  size_t position = 0;
  while (m.bodyRemaining >= block && m.pendingBytes.size() - position >= block) {
    const uint8_t* left = m.pendingBytes.data() + position;
    const uint8_t* right = left + m.interleave;
    for (size_t frame = 0; frame < framesPerBlock; ++frame) {
      m.queuedSamples.push_back(readLittleEndian16(left + frame * 2));
      m.queuedSamples.push_back(readLittleEndian16(right + frame * 2));
    }
    position += block;
    // Both the remaining body and the pending bytes shrink by the block, so pendingBytes stays no
    // longer than bodyRemaining. queueMovieAudio subtracts one from the other and depends on it.
    m.bodyRemaining -= static_cast<uint32_t>(block);
  }
  m.pendingBytes.erase(m.pendingBytes.begin(), m.pendingBytes.begin() + static_cast<std::ptrdiff_t>(position));
}

void capQueuedSamples(MovieAudioStream& m) {
  // At 48000 Hz the limit is 48000 * 2 * 8 = 768000 samples. The floor of four blocks, 131072
  // samples, takes over below 8192 Hz, so that a trimmed queue still holds two blocks.
  const uint64_t limit = std::max<uint64_t>(uint64_t{m.sampleRate} * 2 * kMaxQueuedSeconds, kBlockSamples * 4);
  if (m.queuedSamples.size() <= limit) return;
  const size_t drop = m.queuedSamples.size() - static_cast<size_t>(limit / 2);
  // The count is made even so that the queue still begins with a left sample; an odd one would
  // swap the channels.
  m.queuedSamples.erase(m.queuedSamples.begin(), m.queuedSamples.begin() + static_cast<std::ptrdiff_t>(drop & ~size_t{1}));
}

void createStream(MovieAudioStream& m) {
  if (hostAudioTracesOn()) {
    std::fprintf(stderr,
                 "[vorlane:boot166-movie-audio] stage=stream-buffer frames=%d rate=%u channels=2 bytesPerFrame=4\n",
                 kBlockFrames, m.sampleRate);
  }
  // The default is global to raylib, so it is set just for this load and put back to 0 at once,
  // leaving other streams their usual buffer size. The size matches the blocks
  // submitQueuedBlocksLocked hands over.
  SetAudioStreamBufferSizeDefault(kBlockFrames);
  m.stream = LoadAudioStream(m.sampleRate, 16, 2);
  SetAudioStreamBufferSizeDefault(0);
  m.streamCreated = true;
  SetAudioStreamVolume(m.stream, 1.0f);
  if (hostAudioTracesOn()) {
    std::fprintf(stderr, "[vorlane:boot162-movie-audio] stage=stream-created rate=%u channels=2\n", m.sampleRate);
  }
}

// The number of the next line of a counted stage, or 0 once it printed `limit`.
uint32_t nextTraceLine(std::atomic<uint32_t>& counter, uint32_t limit) {
  if (!hostAudioTracesOn()) return 0;
  const uint32_t line = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return line <= limit ? line : 0;
}

// These counters belong to the process, not to a movie: a reset of the movie audio does not start
// them again.
std::atomic<uint32_t> queueSubmitLines{0};
std::atomic<uint32_t> pumpLines{0};
std::atomic<uint32_t> pumpSubmitLines{0};
std::atomic<uint32_t> restartLines{0};

void traceQueueSubmit(const MovieAudioStream& m) {
  const uint32_t line = nextTraceLine(queueSubmitLines, 64);
  if (line == 0) return;
  std::fprintf(stderr,
               "[vorlane:boot162-movie-audio] stage=submit n=%u frames=%d totalFrames=%llu pendingSamples=%zu "
               "bodyRemaining=%u\n",
               line, kBlockFrames, static_cast<unsigned long long>(m.framesSubmitted),
               m.queuedSamples.size(), m.bodyRemaining);
}

// Reads the block at the head of the queue, so it must run before that block is erased and needs
// kBlockSamples samples there. Values are widened to int, so the peak of -32768 comes out as
// 32768.
void tracePumpSubmit(const MovieAudioStream& m) {
  const uint32_t line = nextTraceLine(pumpSubmitLines, 160);
  if (line == 0) return;
  int peak = 0;
  size_t nonZero = 0;
  for (size_t i = 0; i < kBlockSamples; ++i) {
    const int value = m.queuedSamples[i];
    peak = std::max(peak, value < 0 ? -value : value);
    nonZero += value != 0 ? 1 : 0;
  }
  std::fprintf(stderr,
               "[vorlane:boot165-audio-pump] stage=submit n=%u frames=%d peak=%d nonZero=%zu/%zu pendingSamples=%zu "
               "totalFrames=%llu\n",
               line, kBlockFrames, peak, nonZero, kBlockSamples, m.queuedSamples.size(),
               static_cast<unsigned long long>(m.framesSubmitted));
}

}  // namespace

void HostAudioPlayer::submitMovieAudio(const uint8_t* data, size_t length) {
  // The upper bound also makes the cast to 32 bits lossless.
  if (data == nullptr || length == 0 || length > kGuestRamBytes) return;
  queueMovieAudio(data, 0, static_cast<uint32_t>(length));
}

void HostAudioPlayer::queueMovieAudio(const uint8_t* base, uint32_t guestOffset, uint32_t length) {
  // The mask strips the address bits above 32 MiB: 0x20100000 becomes 0x100000. The end is then
  // checked in 64 bits, so offset plus length cannot wrap past the limit.
  const uint32_t offset = guestOffset & kGuestOffsetMask;
  if (!isAudioDeviceReady() || !movieStream_ || base == nullptr || length == 0 ||
      uint64_t{offset} + length > kGuestRamBytes) {
    return;
  }
  std::lock_guard lock(mutex_);
  MovieAudioStream& m = *movieStream_;
  if (m.unsupported) return;
  m.bytesSubmitted += length;
  const uint8_t* bytes = base + offset;
  size_t taken = length;
  // Takes no more than the body still lacks; bytes after its end are dropped. Before the header is
  // accepted the body size is unknown, so everything is kept.
  if (m.headerAccepted) taken = std::min<size_t>(taken, m.bodyRemaining - m.pendingBytes.size());
  m.pendingBytes.insert(m.pendingBytes.end(), bytes, bytes + taken);
  if (!m.headerAccepted && !acceptHeader(m)) return;
  convertBlocks(m);
  capQueuedSamples(m);
  if (!m.streamCreated) {
    // The stream is not created before it can be given a full block, since playing starts with
    // that block.
    if (m.queuedSamples.size() < kBlockSamples) return;
    createStream(m);
  }
  submitQueuedBlocksLocked(false);
  restartStoppedStreamLocked();
}

// The caller holds the mutex and has created the stream. Blocks go out while raylib has a free
// buffer: of 70000 queued samples at most two blocks, 65536, leave and 4464 wait.
void HostAudioPlayer::submitQueuedBlocksLocked(bool fromPump) {
  MovieAudioStream& m = *movieStream_;
  while (m.queuedSamples.size() >= kBlockSamples && IsAudioStreamProcessed(m.stream)) {
    if (fromPump) tracePumpSubmit(m);
    UpdateAudioStream(m.stream, m.queuedSamples.data(), kBlockFrames);
    m.queuedSamples.erase(m.queuedSamples.begin(), m.queuedSamples.begin() + kBlockSamples);
    m.framesSubmitted += kBlockFrames;
    if (!fromPump) traceQueueSubmit(m);
    // Playing starts after the first block is in place, and the movie clock takes its zero from
    // the same moment.
    if (!m.streamStarted) {
      PlayAudioStream(m.stream);
      m.streamStarted = true;
      m.clockValid = true;
      m.startTime = steadyNanoseconds();
    }
  }
}

// Plays a stream again that has stopped after its start. startTime is left alone, so the movie
// clock runs on through the gap.
void HostAudioPlayer::restartStoppedStreamLocked() {
  MovieAudioStream& m = *movieStream_;
  if (!m.streamStarted || IsAudioStreamPlaying(m.stream)) return;
  if (const uint32_t line = nextTraceLine(restartLines, 32)) {
    std::fprintf(stderr, "[vorlane:boot165-audio-pump] stage=restart n=%u pendingSamples=%zu totalFrames=%llu\n",
                 line, m.queuedSamples.size(), static_cast<unsigned long long>(m.framesSubmitted));
  }
  PlayAudioStream(m.stream);
}

// Keeps queued samples flowing when no new movie bytes arrive, as buffers become free with time.
// It does not create the stream; that is left to queueMovieAudio.
void HostAudioPlayer::pumpMovieAudio() {
  if (!isAudioDeviceReady() || !movieStream_) return;
  std::lock_guard lock(mutex_);
  MovieAudioStream& m = *movieStream_;
  if (!m.streamCreated) return;
  if (const uint32_t line = nextTraceLine(pumpLines, 180)) {
    std::fprintf(stderr,
                 "[vorlane:boot165-audio-pump] stage=pump n=%u pendingSamples=%zu processed=%d playing=%d "
                 "totalFrames=%llu\n",
                 line, m.queuedSamples.size(), IsAudioStreamProcessed(m.stream) ? 1 : 0,
                 IsAudioStreamPlaying(m.stream) ? 1 : 0, static_cast<unsigned long long>(m.framesSubmitted));
  }
  submitQueuedBlocksLocked(true);
  restartStoppedStreamLocked();
}

double HostAudioPlayer::moviePlaybackSeconds() {
  if (!isAudioDeviceReady() || !movieStream_) return -1.0;
  std::lock_guard lock(mutex_);
  const MovieAudioStream& m = *movieStream_;
  if (!m.streamStarted || !m.clockValid) return -1.0;
  // This is time elapsed since the first block, not a count of played frames: a start at
  // 2,000,000,000 ns read at 3,500,000,000 gives 1.5.
  return static_cast<double>(steadyNanoseconds() - m.startTime) * 1e-9;
}

void HostAudioPlayer::resetMovieAudio() {
  std::lock_guard lock(mutex_);
  resetMovieAudioLocked();
}

// The caller holds the mutex. The raylib stream is released first, because the assignment below
// overwrites its handle.
void HostAudioPlayer::resetMovieAudioLocked() {
  MovieAudioStream& m = *movieStream_;
  if (m.streamCreated) {
    StopAudioStream(m.stream);
    UnloadAudioStream(m.stream);
  }
  // Clip sounds share the struct but not the movie's life, so they are moved out before it is
  // replaced and put back afterwards.
  std::vector<ClipSound> sounds = std::move(m.sounds);
  m = MovieAudioStream{};
  m.sounds = std::move(sounds);
}
