/*
 * Formats the stderr lines that follow a host payload through its loan to the game's PCM ring,
 * from the reasons it was passed over to the ring and sound record at completion, plus the lines
 * of the ring pump. The trace functions ask mpegTracesOn or mpegTraceLine and return before they
 * read guest memory when no line is due. The hash from pcmPayloadHash and the word from
 * gameSoundRecordWord belong in a PcmRingLoan, which traceRingCompletion later sets against the
 * guest's memory. Guest memory is only read here; the state kept between calls is the line caps
 * and one delivery counter.
 */
#include "audio/calls/mpeg_callback_traces.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/calls/mpeg_trace_lines.h"
#include "kernel/r5900_context.h"
#include "runtime/guest_access.h"

namespace {

constexpr uint32_t kTracedInspections = 64;
constexpr uint32_t kTracedMaterialized = 16;
// Given to three separate counters, so the complete, source-stability and post-pcm lines have 16
// each and do not use up one another's share.
constexpr uint32_t kTracedCompletions = 16;
constexpr uint32_t kTracedPumpDispatches = 96;
constexpr uint32_t kTracedPumpIdles = 32;

// The usual 32-bit FNV-1a start value and prime. Payload and ring bytes must be hashed from the
// same start value, or equal bytes would compare as different.
constexpr uint32_t kFnvBasis = 0x811C9DC5;
constexpr uint32_t kFnvPrime = 16777619;

// The game's two functions that take the movie's PCM through the ring, and
// the gp-relative words of their sound state.
constexpr uint32_t kGamePcmFunction = 0x30FE20;
constexpr uint32_t kGameOtherPcmFunction = 0x40B140;
// The BelowGp distances are subtracted from gp: with gp at 0x700000 this word is read at 0x6F93B0.
constexpr uint32_t kPcmFunctionRecordBelowGp = 0x6C50;
constexpr uint32_t kOtherPcmFunctionRecordBelowGp = 0x6D38;
constexpr uint32_t kVoiceBufferBelowGp = 0x6C3C;
constexpr uint32_t kHasAudioBelowGp = 0x75D0;
constexpr uint32_t kVoiceCountOffset = 12;
constexpr uint32_t kVoiceSizeOffset = 16;
constexpr uint32_t kSoundStateEarlyLines = 16;
constexpr uint32_t kSoundStateEvery = 50;
// The highest field the post-pcm line reads starts at 0x58 and ends at 0x5C. SoundRecordWords::at
// checks no bounds, so showing a later field needs a larger size here.
constexpr uint32_t kSoundRecordBytes = 0x5C;
constexpr int kRegGp = 28;

// inspect and non-pcm-skip lines share one cap.
CappedLines inspectLines(kTracedInspections);

// The running hash is a parameter so that pieces can be chained: hashing A and then B from A's
// result equals hashing AB in one go. A length of 0 returns the hash unchanged, and the product
// wraps modulo 2^32 as FNV intends.
uint32_t fnv1a(uint32_t hash, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

// A word for the traces: 0 when it does not translate.
uint32_t guestWord(uint8_t* rdram, uint32_t address) {
  uint32_t word = 0;
  return ps2_stubs::tryReadGuestU32Direct(rdram, address, word) ? word : 0;
}

uint32_t gpOf(const R5900Context* ctx) { return ctx->r[kRegGp].u32[0]; }

// The ring bytes where the payload was written, wrapping at the ring's end.
uint32_t ringHashAt(const uint8_t* block, const PcmRingLoan& loan) {
  // With writePos 100 bytes before the ring's end and a length of 300, first is 100 and the other
  // 200 are hashed from the block's start. Without a wrap the second length is 0. writePos must
  // not lie beyond kPcmRingBytes, since the subtraction is unsigned.
  const uint32_t first = std::min(loan.length, kPcmRingBytes - loan.writePos);
  return fnv1a(fnv1a(kFnvBasis, block + loan.writePos, first), block, loan.length - first);
}

void traceComplete(const PcmRingLoan& loan) {
  static CappedLines lines(kTracedCompletions);
  if (mpegTraceLine(lines) == 0) return;
  std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=complete data=0x%x\n", loan.ring + loan.writePos);
}

// Prints the payload's hash beside a hash of the ring bytes that the loan covered. sourceStable is
// 1 only when the ring translated and the two are equal.
void traceSourceStability(const uint8_t* block, const PcmRingWords& words, const PcmRingLoan& loan) {
  static CappedLines lines(kTracedCompletions);
  if (mpegTraceLine(lines) == 0) return;
  const bool hashValid = block != nullptr;
  // A missing block gives 0 here without being read. hashValid is tested again for sourceStable,
  // so an expected hash that happens to be 0 does not count as a match.
  const uint32_t observed = hashValid ? ringHashAt(block, loan) : 0;
  std::fprintf(stderr,
               "[vorlane:boot152-source-stability] user=0x%x data=0x%x expected=0x%x observed=0x%x payloadLen=%u "
               "writePos=%u hashValid=%d sourceStable=%d ringWritePos=%u ringUsed=%u ringCapacity=%u\n",
               loan.ring, loan.ring + loan.writePos, loan.payloadHash, observed, loan.length, loan.writePos,
               hashValid ? 1 : 0, hashValid && observed == loan.payloadHash ? 1 : 0, words.writePos, words.used,
               words.capacity);
}

// The words of the game's sound record the post-PCM line shows.
struct SoundRecordWords {
  bool valid = false;
  const uint8_t* record = nullptr;

  // Returns -1 without a record, which a stored -1 looks the same as; audioValid in the line tells
  // them apart. memcpy keeps the read free of alignment demands on the host pointer.
  int32_t at(uint32_t offset) const {
    int32_t word = -1;
    if (valid) std::memcpy(&word, record + offset, 4);
    return word;
  }
  // The two pointer words read 0 without a record.
  uint32_t pointerAt(uint32_t offset) const { return valid ? static_cast<uint32_t>(at(offset)) : 0; }
};

// Asks for the whole record at once, so either all its fields can be read or none. Address 0 means
// no record and is not translated.
SoundRecordWords soundRecordAt(uint8_t* rdram, uint32_t address) {
  SoundRecordWords words;
  words.record = address != 0 ? ps2_stubs::guestBytes(rdram, address, kSoundRecordBytes) : nullptr;
  words.valid = words.record != nullptr;
  return words;
}

// The f names in the line are byte offsets into the record, and state is the word at offset 0. A
// loan to another function carries diagnosticWord 0, so its line has audioValid=0, -1 for the
// plain words and 0 for the two pointers.
void tracePostPcm(uint8_t* rdram, const uint8_t* block, const PcmRingWords& words, const PcmRingLoan& loan) {
  static CappedLines lines(kTracedCompletions);
  const uint32_t n = mpegTraceLine(lines);
  if (n == 0) return;
  const SoundRecordWords record = soundRecordAt(rdram, loan.diagnosticWord);
  std::fprintf(stderr,
               "[vorlane:boot151-post-pcm] n=%u user=0x%x data=0x%x ad=0x%x audioValid=%d state=%d f2c=%d f30=0x%x "
               "f34=%d f38=%d f3c=%d f44=0x%x f48=%d f4c=%d f50=%d f54=%d f58=%d ringValid=%d ringWritePos=%u "
               "ringUsed=%u ringCapacity=%u\n",
               n, loan.ring, loan.ring + loan.writePos, loan.diagnosticWord, record.valid ? 1 : 0, record.at(0),
               record.at(0x2C), record.pointerAt(0x30), record.at(0x34), record.at(0x38), record.at(0x3C),
               record.pointerAt(0x44), record.at(0x48), record.at(0x4C), record.at(0x50), record.at(0x54),
               record.at(0x58), block != nullptr ? 1 : 0, words.writePos, words.used, words.capacity);
}

}  // namespace

// An empty payload gives kFnvBasis, not 0.
uint32_t pcmPayloadHash(const std::vector<uint8_t>& payload) {
  return fnv1a(kFnvBasis, payload.data(), payload.size());
}

// Reads a pointer, not the record itself: each function has its own gp-relative word. A result of
// 0 can also mean that the word did not translate, and soundRecordAt treats both cases as no
// record.
uint32_t gameSoundRecordWord(uint8_t* rdram, const R5900Context* ctx, uint32_t function) {
  if (function == kGamePcmFunction) return guestWord(rdram, gpOf(ctx) - kPcmFunctionRecordBelowGp);
  if (function == kGameOtherPcmFunction) return guestWord(rdram, gpOf(ctx) - kOtherPcmFunctionRecordBelowGp);
  return 0;
}

void traceDeliveryStage(const char* stage, uint32_t mpeg) {
  if (mpegTracesOn()) std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=%s mpeg=0x%x\n", stage, mpeg);
}

void traceNoUserData(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback) {
  if (!mpegTracesOn()) return;
  std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=no-userdata mpeg=0x%x func=0x%x len=%zu\n",
               static_cast<uint32_t>(event.mpeg), callback.function, event.payload.size());
}

void traceNonPcmSkip(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback) {
  // Takes its number from the counter that traceRingInspect uses too, so a run of skipped packets
  // leaves fewer inspect lines.
  const uint32_t n = mpegTraceLine(inspectLines);
  if (n == 0) return;
  std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=non-pcm-skip n=%u mpeg=0x%x func=0x%x type=0x%x len=%zu\n",
               n, static_cast<uint32_t>(event.mpeg), callback.function, static_cast<uint32_t>(event.type),
               event.payload.size());
}

void traceInvalidUserPointer(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback) {
  if (!mpegTracesOn()) return;
  std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=invalid-user-pointer mpeg=0x%x user=0x%x len=%zu\n",
               static_cast<uint32_t>(event.mpeg), callback.data, event.payload.size());
}

void traceRingInspect(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback,
                      const PcmRingWords& words, uint32_t ringWrites) {
  const uint32_t n = mpegTraceLine(inspectLines);
  if (n == 0) return;
  // The words are shown untested, so used may exceed capacity. The signed 64-bit subtraction then
  // prints a negative number: capacity 4096 and used 5000 give free=-904.
  std::fprintf(stderr,
               "[vorlane:boot153-eight-packet] stage=inspect n=%u successes=%u mpeg=0x%x type=0x%x func=0x%x "
               "user=0x%x writePos=%u used=%u capacity=%u free=%lld hostLen=%zu\n",
               n, ringWrites, static_cast<uint32_t>(event.mpeg), static_cast<uint32_t>(event.type), callback.function,
               callback.data, words.writePos, words.used, words.capacity,
               static_cast<long long>(words.capacity) - static_cast<long long>(words.used), event.payload.size());
}

void traceInvalidRingState(const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback,
                           const PcmRingWords& words) {
  if (!mpegTracesOn()) return;
  std::fprintf(stderr,
               "[vorlane:boot153-eight-packet] stage=invalid-ring-state mpeg=0x%x user=0x%x writePos=%u used=%u "
               "capacity=%u\n",
               static_cast<uint32_t>(event.mpeg), callback.data, words.writePos, words.used, words.capacity);
}

void traceMaterialized(uint32_t sequence, const MpegStreamCallbackEvent& event,
                       const MpegRegisteredCallback& callback, const PcmRingLoan& loan, uint32_t firstLength) {
  // The cap goes by the payload's number and not by lines printed. mpegBeginCdStream sets
  // ringWrites back to 0, so the first 16 payloads of each CD stream are shown.
  if (!mpegTracesOn() || sequence > kTracedMaterialized) return;
  std::fprintf(stderr,
               "[vorlane:boot153-eight-packet] stage=materialized sequence=%u mpeg=0x%x func=0x%x user=0x%x data=0x%x "
               "len=%u firstLen=%u wrapped=%d metadataUnchanged=1\n",
               sequence, static_cast<uint32_t>(event.mpeg), callback.function, callback.data,
               loan.ring + loan.writePos, loan.length, firstLength, firstLength < loan.length ? 1 : 0);
}

void traceGameSoundState(uint8_t* rdram, const R5900Context* ctx, uint32_t function) {
  // Counts deliveries to either game function while traces are on. Relaxed order is enough,
  // because the number guards no other data.
  static std::atomic<uint32_t> deliveries{0};
  if (!mpegTracesOn() || (function != kGamePcmFunction && function != kGameOtherPcmFunction)) return;
  const uint32_t n = deliveries.fetch_add(1, std::memory_order_relaxed) + 1;
  // Prints deliveries 1 to 15 and then 50, 100, 150 and so on. The other function's deliveries
  // advance n but print nothing, so a multiple of 50 that falls to it gives no line.
  if (function != kGamePcmFunction || (n >= kSoundStateEarlyLines && n % kSoundStateEvery != 0)) return;
  const uint32_t gp = gpOf(ctx);
  const uint32_t voiceBuffer = guestWord(rdram, gp - kVoiceBufferBelowGp);
  std::fprintf(stderr, "[pal-mpeg-diag] n=%u gp=0x%x voBuf=0x%x voCount=%u voSize=%u hasAud=%u\n", n, gp, voiceBuffer,
               guestWord(rdram, voiceBuffer + kVoiceCountOffset), guestWord(rdram, voiceBuffer + kVoiceSizeOffset),
               guestWord(rdram, gp - kHasAudioBelowGp));
}

void traceQueued(uint32_t mpeg, const MpegRegisteredCallback& callback, uint32_t data, uint32_t record) {
  if (!mpegTracesOn()) return;
  std::fprintf(stderr,
               "[vorlane:boot153-eight-packet] stage=queued mpeg=0x%x func=0x%x user=0x%x data=0x%x cbData=0x%x\n",
               mpeg, callback.function, callback.data, data, record);
}

// Translates the ring block once so that the three lines describe the same view of it. When it
// does not translate, the lines are still printed, with default ring words and hashValid=0 and
// ringValid=0.
void traceRingCompletion(uint8_t* rdram, const PcmRingLoan& loan) {
  if (!mpegTracesOn()) return;
  const uint8_t* block = ps2_stubs::guestBytes(rdram, loan.ring, kPcmRingBlockBytes);
  const PcmRingWords words = block != nullptr ? readPcmRingWords(block) : PcmRingWords{};
  traceComplete(loan);
  traceSourceStability(block, words, loan);
  tracePostPcm(rdram, block, words, loan);
}

void traceRingPump(const RingPumpCall& call, const StagedTake& take) {
  // Separate caps, so that many idle calls cannot use up the dispatch lines.
  static CappedLines dispatches(kTracedPumpDispatches);
  static CappedLines idles(kTracedPumpIdles);
  if (!take.events.empty()) {
    const uint32_t n = mpegTraceLine(dispatches);
    if (n == 0) return;
    std::fprintf(stderr,
                 "[vorlane:boot157b-ring-pump] stage=dispatch n=%u mpeg=0x%x data=0x%x ringBase=0x%x available=%d "
                 "ringSize=%u events=%zu pending=%zu inFlightBeforeDispatch=%d\n",
                 n, call.mpeg, call.data, call.ringBase, call.available, call.ringSize, take.events.size(),
                 take.stillStaged, take.inFlight ? 1 : 0);
    return;
  }
  // With nothing staged and no call in flight there is nothing to report, and returning before
  // mpegTraceLine keeps such calls from counting against the idle cap.
  if (take.stillStaged == 0 && !take.inFlight) return;
  const uint32_t n = mpegTraceLine(idles);
  if (n == 0) return;
  std::fprintf(stderr, "[vorlane:boot157b-ring-pump] stage=idle n=%u mpeg=0x%x pending=%zu inFlight=%d\n", n,
               call.mpeg, take.stillStaged, take.inFlight ? 1 : 0);
}
