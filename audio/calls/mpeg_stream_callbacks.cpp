/*
 * Delivers demultiplexed packets to the callbacks the game registered, as guest calls queued on
 * the scheduler. A staged event is taken under the mutex together with its callbacks and
 * dispatched after the mutex is released. Packets already in guest memory are passed by address;
 * host payloads are first written into the game's own sound ring, which is lent out for the length
 * of the call. callbackInFlight admits one such loan at a time, and the completion of the guest
 * call frees the record, restores the ring and gives the flag back.
 */
#include "audio/calls/mpeg_stream_callbacks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "audio/calls/mpeg_callback_traces.h"
#include "audio/calls/mpeg_guest_words.h"
#include "audio/calls/mpeg_trace_lines.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kPcmEvent = 1;
constexpr int32_t kPrivateDataEvent = 2;
constexpr uint32_t kMinRingPayloadBytes = 4;
constexpr int kRegA0 = 4;
constexpr int kRegSp = 29;
constexpr int kRegRa = 31;

// One payload written into the game's ring: where, the ring bytes it
// covered, and the claim on the in-flight flag it holds.
struct RingWrite {
  PcmRingLoan loan;
  std::vector<uint8_t> replaced;
  uint64_t claim = 0;
};

// What a won claim on the in-flight flag hands the delivery.
struct RingClaim {
  uint64_t claim = 0;
  uint32_t sequence = 0;  // the ring write's number in this CD stream
};

// Locks the mutex, which is not recursive, so the dispatch path that leads here must run without
// holding it.
uint32_t ringWritesThisCdStream() {
  std::lock_guard lock(mpegMutex());
  return mpegGlobalState().ringWrites;
}

// The ring block named by a host payload's callback, when its words describe
// a sound ring; null drops the delivery.
uint8_t* ringBlockFor(uint8_t* rdram, const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback,
                      uint32_t& writePos) {
  if (callback.data == 0) {
    traceNoUserData(event, callback);
    return nullptr;
  }
  // Only audio and private-stream data may go into a sound ring; a video event that carries a host
  // payload is not delivered.
  if (event.type != kPcmEvent && event.type != kPrivateDataEvent) {
    traceNonPcmSkip(event, callback);
    return nullptr;
  }
  // The ring and its three words must lie in one region.
  uint8_t* block = ps2_stubs::guestBytes(rdram, callback.data, kPcmRingBlockBytes);
  if (block == nullptr) {
    traceInvalidUserPointer(event, callback);
    return nullptr;
  }
  const PcmRingWords words = readPcmRingWords(block);
  if (mpegTracesOn()) traceRingInspect(event, callback, words, ringWritesThisCdStream());
  // These bounds keep the later copies inside the block: writePos lies below the ring size, so at
  // least one byte fits before the end.
  if (words.capacity != kPcmRingBytes || words.writePos >= kPcmRingBytes || words.used > kPcmRingBytes) {
    traceInvalidRingState(event, callback, words);
    return nullptr;
  }
  const size_t length = event.payload.size();
  // A payload no longer than the ring wraps at most once and never overwrites its own beginning.
  if (length < kMinRingPayloadBytes || length > kPcmRingBytes) return nullptr;
  writePos = words.writePos;
  return block;
}

// Testing and setting the flag under one lock lets just one of two competing deliveries win.
// Claims are incremented before use, so the first is 1 and the default 0 stands for none.
std::optional<RingClaim> claimRingDelivery() {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  if (state.callbackInFlight != 0) return std::nullopt;
  state.callbackInFlight = 1;
  return RingClaim{++state.callbackClaims, ++state.ringWrites};
}

// A later CD stream or reset may have taken the flag from this delivery.
void releaseRingDelivery(uint64_t claim) {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  // Example: claim 7 is out when a reset clears the flag and a new delivery takes claim 8. When 7
  // completes it finds 8 here and leaves the flag to its holder.
  if (state.callbackClaims == claim) state.callbackInFlight = 0;
}

// The part that fits before the ring's end. With 100 bytes left there, a payload of 300 splits
// into 100 at writePos and 200 at the start of the ring.
uint32_t firstPartLength(const PcmRingLoan& loan, size_t length) {
  return static_cast<uint32_t>(std::min<size_t>(length, kPcmRingBytes - loan.writePos));
}

// Saves the covered bytes before overwriting them, in payload order: the piece at writePos first,
// then the piece at the start. restoreRing relies on that order to split them the same way.
void writeIntoRing(uint8_t* block, RingWrite& write, const std::vector<uint8_t>& payload) {
  const uint32_t first = firstPartLength(write.loan, payload.size());
  const size_t rest = payload.size() - first;
  uint8_t* at = block + write.loan.writePos;
  write.replaced.assign(at, at + first);
  write.replaced.insert(write.replaced.end(), block, block + rest);
  std::memcpy(at, payload.data(), first);
  std::memcpy(block, payload.data() + first, rest);
}

// Puts back the bytes the payload covered, at the places it was written.
void restoreRing(uint8_t* rdram, const RingWrite& write) {
  // The loan keeps the guest address, not a host pointer, so the block is looked up again when the
  // call has finished.
  uint8_t* block = ps2_stubs::guestBytes(rdram, write.loan.ring, kPcmRingBlockBytes);
  if (block == nullptr || write.replaced.empty()) return;
  const uint32_t first = firstPartLength(write.loan, write.replaced.size());
  std::memcpy(block + write.loan.writePos, write.replaced.data(), first);
  std::memcpy(block, write.replaced.data() + first, write.replaced.size() - first);
}

// Fills 32 bytes: the type at 0, a zero word at 4, the payload address at 8, its length at 12, pts
// at 16 and dts at 24.
void writeRecord(uint8_t* host, const MpegStreamCallbackEvent& event, uint32_t payloadAddress, uint32_t length) {
  const int32_t words[2] = {event.type, 0};
  const uint32_t payload[2] = {payloadAddress, length};
  const int64_t times[2] = {event.pts, event.dts};
  std::memcpy(host, words, 8);
  std::memcpy(host + 8, payload, 8);
  std::memcpy(host + 16, times, 16);
}

void setArgument(R5900Context& context, int index, uint32_t value) {
  // Sign-extends, as the R5900 holds 32-bit values in its 64-bit registers: 0x80001000 becomes
  // 0xFFFFFFFF80001000.
  context.r[kRegA0 + index].s64[0] = static_cast<int32_t>(value);
}

// Lends the payload to the ring once the in-flight flag is won; nothing when
// another ring delivery holds it, and the ring is left as that call sees it.
std::optional<RingWrite> lendPayloadToRing(uint8_t* rdram, const R5900Context* ctx, uint8_t* block,
                                           const MpegStreamCallbackEvent& event,
                                           const MpegRegisteredCallback& callback, uint32_t writePos) {
  // The claim comes before any write to the ring, so a losing delivery has nothing to undo.
  const std::optional<RingClaim> claim = claimRingDelivery();
  if (!claim) return std::nullopt;
  RingWrite write;
  write.claim = claim->claim;
  write.loan.ring = callback.data;
  write.loan.writePos = writePos;
  write.loan.length = static_cast<uint32_t>(event.payload.size());
  // The hash and the diagnostic word serve the traces alone and are not computed when those are
  // off.
  if (mpegTracesOn()) {
    write.loan.payloadHash = pcmPayloadHash(event.payload);
    write.loan.diagnosticWord = gameSoundRecordWord(rdram, ctx, callback.function);
  }
  writeIntoRing(block, write, event.payload);
  traceMaterialized(claim->sequence, event, callback, write.loan, firstPartLength(write.loan, write.loan.length));
  traceGameSoundState(rdram, ctx, callback.function);
  return write;
}

// Runs when the guest callback has finished. The ring must be restored before the flag is
// released; otherwise the next delivery could write its payload first and have it overwritten by
// these old bytes.
void completeStreamCallback(PS2Runtime* runtime, uint32_t record, const std::optional<RingWrite>& ring) {
  runtime->guestFree(record);
  if (!ring) return;
  restoreRing(runtime->memory.rdram(), *ring);
  releaseRingDelivery(ring->claim);
  traceRingCompletion(runtime->memory.rdram(), ring->loan);
}

}  // namespace

PcmRingWords readPcmRingWords(const uint8_t* block) {
  PcmRingWords words;
  std::memcpy(&words.writePos, block + kPcmRingWritePos, 4);
  std::memcpy(&words.used, block + kPcmRingUsed, 4);
  std::memcpy(&words.capacity, block + kPcmRingCapacity, 4);
  return words;
}

// Takes up to count events for this stream in staging order, and none while a ring delivery is in
// flight. Events of other streams, or with no matching callback, stay staged: from A for stream 1,
// B for stream 2 and C for stream 1, a count of 1 for stream 1 takes A and leaves B and C.
void takeStagedEvents(MpegGlobalState& state, uint32_t mpeg, std::vector<MpegStreamCallbackEvent>& out,
                      size_t count) {
  if (count == 0 || state.callbackInFlight != 0) return;
  size_t moved = 0;
  for (auto it = state.stagedEvents.begin(); it != state.stagedEvents.end() && moved < count;) {
    std::vector<MpegRegisteredCallback> callbacks;
    if (static_cast<uint32_t>(it->mpeg) == mpeg) callbacks = findStreamCallbacks(state, mpeg, it->type);
    if (callbacks.empty()) {
      ++it;
      continue;
    }
    // The callbacks are those registered now, not when the packet was staged.
    it->callbacks = std::move(callbacks);
    out.push_back(std::move(*it));
    it = state.stagedEvents.erase(it);
    ++moved;
  }
}

void dispatchStreamEvents(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                          const std::vector<MpegStreamCallbackEvent>& events) {
  for (const MpegStreamCallbackEvent& event : events) {
    for (const MpegRegisteredCallback& callback : event.callbacks) {
      ps2_stubs::dispatchGuestStreamCallback(rdram, ctx, runtime, event, callback);
    }
  }
}

// One event at a time, because a host payload keeps the flag until its callback completes and a
// second one dispatched meanwhile would be skipped. inFlight tells the caller whether an empty
// result came from that flag.
StagedTake takeOneStagedEvent(uint32_t mpeg) {
  StagedTake take;
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  take.inFlight = state.callbackInFlight != 0;
  takeStagedEvents(state, mpeg, take.events, 1);
  take.stillStaged = state.stagedEvents.size();
  return take;
}

namespace ps2_stubs {

void dispatchGuestStreamCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                 const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback) {
  if (rdram == nullptr || ctx == nullptr || runtime == nullptr || runtime->scheduler() == nullptr ||
      callback.function == 0 || !runtime->hasGuestFunction(callback.function)) {
    return;
  }
  const auto mpeg = static_cast<uint32_t>(event.mpeg);
  uint32_t writePos = 0;
  uint8_t* block = nullptr;
  // An event without a payload names its data by guest address and needs neither ring nor claim.
  if (!event.payload.empty()) {
    block = ringBlockFor(rdram, event, callback, writePos);
    if (block == nullptr) return;
  }
  // Allocated before the ring is claimed, so a failure here leaves the flag and the ring
  // untouched.
  const uint32_t record = runtime->guestMalloc(kCallbackRecordBytes, 16);
  uint8_t* recordHost = record != 0 ? guestBytes(rdram, record, kCallbackRecordBytes) : nullptr;
  if (recordHost == nullptr) {
    if (record != 0) runtime->guestFree(record);
    return traceDeliveryStage(record != 0 ? "write-cbdata-failed" : "cbdata-alloc-failed", mpeg);
  }
  uint32_t payloadAddress = event.data;
  uint32_t length = event.len;
  std::optional<RingWrite> ring;
  if (block != nullptr) {
    ring = lendPayloadToRing(rdram, ctx, block, event, callback, writePos);
    if (!ring) {
      runtime->guestFree(record);
      return traceDeliveryStage("inflight-race-skip", mpeg);
    }
    // For a payload that wraps, the address names the first part only while the length covers
    // both, so the callback has to follow the ring around.
    payloadAddress = ring->loan.ring + ring->loan.writePos;
    length = ring->loan.length;
  }
  writeRecord(recordHost, event, payloadAddress, length);

  GuestInvocation invocation;
  invocation.kind = GuestInvocationKind::SifRpcEnd;  // kind 3: an ordinary call outside interrupt context
  // The call starts from a copy of the caller's registers; the arguments set below do not disturb
  // ctx.
  invocation.context = *ctx;
  R5900Context& context = invocation.context;
  setArgument(context, 0, mpeg);
  setArgument(context, 1, record);
  setArgument(context, 2, callback.data);
  setArgument(context, 3, 0);
  context.r[kRegSp].s64[0] = 0;
  context.r[kRegRa].s64[0] = 0;
  context.pc = callback.function;
  // The saved ring bytes move into the completion, so whatever needs them must come earlier. The
  // flag stays set until this runs, and until then takeStagedEvents hands out nothing.
  invocation.completion = [runtime, record, ring = std::move(ring)](R5900Context&, R5900Context&) {
    completeStreamCallback(runtime, record, ring);
  };
  traceQueued(mpeg, callback, payloadAddress, record);
  // Only queues the call; the record and the lent ring bytes have to stay in place after this
  // function returns.
  runtime->scheduler()->queueGuestInvocation(std::move(invocation));
}

}  // namespace ps2_stubs
