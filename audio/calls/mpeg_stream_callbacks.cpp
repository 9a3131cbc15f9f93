#include "audio/calls/mpeg_stream_callbacks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "audio/calls/mpeg_guest_words.h"
#include "common/env_flags.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kPcmEvent = 1;
constexpr int32_t kPrivateDataEvent = 2;
constexpr uint32_t kMinRingPayloadBytes = 4;
constexpr uint32_t kLoggedRingDeliveries = 16;
constexpr int kRegA0 = 4;
constexpr int kRegSp = 29;
constexpr int kRegRa = 31;

bool verbose() {
  static const bool flag = envFlag("VORLANE_VERBOSE_LOGS");
  return flag;
}

void trace(const char* stage, uint32_t mpeg) {
  if (verbose()) std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=%s mpeg=0x%x\n", stage, mpeg);
}

uint8_t* rejected(const char* stage, uint32_t mpeg) {
  trace(stage, mpeg);
  return nullptr;
}

// One payload written into the game's ring: where, and the ring bytes it covered.
struct RingWrite {
  uint32_t ring = 0;
  uint32_t writePos = 0;
  std::vector<uint8_t> replaced;
  uint64_t claim = 0;
};

// The ring block named by a host payload's callback, when its words describe
// a sound ring; null drops the delivery.
uint8_t* ringBlockFor(uint8_t* rdram, const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback,
                      uint32_t& writePos) {
  const auto mpeg = static_cast<uint32_t>(event.mpeg);
  if (callback.data == 0) return rejected("no-userdata", mpeg);
  if (event.type != kPcmEvent && event.type != kPrivateDataEvent) return rejected("non-pcm-skip", mpeg);
  // The ring and its three words must lie in one region.
  uint8_t* block = ps2_stubs::guestBytes(rdram, callback.data, kPcmRingBlockBytes);
  if (block == nullptr) return rejected("invalid-user-pointer", mpeg);
  uint32_t used = 0;
  uint32_t capacity = 0;
  std::memcpy(&writePos, block + kPcmRingWritePos, 4);
  std::memcpy(&used, block + kPcmRingUsed, 4);
  std::memcpy(&capacity, block + kPcmRingCapacity, 4);
  if (capacity != kPcmRingBytes || writePos >= kPcmRingBytes || used > kPcmRingBytes) {
    return rejected("invalid-ring-state", mpeg);
  }
  const size_t length = event.payload.size();
  if (length < kMinRingPayloadBytes || length > kPcmRingBytes) return nullptr;
  return block;
}

std::optional<uint64_t> claimRingDelivery() {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  if (state.callbackInFlight != 0) return std::nullopt;
  state.callbackInFlight = 1;
  return ++state.callbackClaims;
}

// A later CD stream or reset may have taken the flag from this delivery.
void releaseRingDelivery(uint64_t claim) {
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  if (state.callbackClaims == claim) state.callbackInFlight = 0;
}

uint32_t firstPartLength(const RingWrite& write, size_t length) {
  return static_cast<uint32_t>(std::min<size_t>(length, kPcmRingBytes - write.writePos));
}

void writeIntoRing(uint8_t* block, RingWrite& write, const std::vector<uint8_t>& payload) {
  const uint32_t first = firstPartLength(write, payload.size());
  const size_t rest = payload.size() - first;
  uint8_t* at = block + write.writePos;
  write.replaced.assign(at, at + first);
  write.replaced.insert(write.replaced.end(), block, block + rest);
  std::memcpy(at, payload.data(), first);
  std::memcpy(block, payload.data() + first, rest);
}

// Puts back the bytes the payload covered, at the places it was written.
void restoreRing(uint8_t* rdram, const RingWrite& write) {
  uint8_t* block = ps2_stubs::guestBytes(rdram, write.ring, kPcmRingBlockBytes);
  if (block == nullptr || write.replaced.empty()) return;
  const uint32_t first = firstPartLength(write, write.replaced.size());
  std::memcpy(block + write.writePos, write.replaced.data(), first);
  std::memcpy(block, write.replaced.data() + first, write.replaced.size() - first);
}

void writeRecord(uint8_t* host, const MpegStreamCallbackEvent& event, uint32_t payloadAddress, uint32_t length) {
  const int32_t words[2] = {event.type, 0};
  const uint32_t payload[2] = {payloadAddress, length};
  const int64_t times[2] = {event.pts, event.dts};
  std::memcpy(host, words, 8);
  std::memcpy(host + 8, payload, 8);
  std::memcpy(host + 16, times, 16);
}

void setArgument(R5900Context& context, int index, uint32_t value) {
  context.r[kRegA0 + index].s64[0] = static_cast<int32_t>(value);
}

bool logsRingDelivery(std::atomic<uint32_t>& counter) {
  return verbose() && counter.fetch_add(1, std::memory_order_relaxed) < kLoggedRingDeliveries;
}

void completeStreamCallback(PS2Runtime* runtime, uint32_t record, const std::optional<RingWrite>& ring) {
  runtime->guestFree(record);
  if (!ring) return;
  restoreRing(runtime->memory.rdram(), *ring);
  releaseRingDelivery(ring->claim);
  static std::atomic<uint32_t> completions{0};
  if (logsRingDelivery(completions)) {
    std::fprintf(stderr, "[vorlane:boot153-eight-packet] stage=complete data=0x%x\n", ring->ring + ring->writePos);
  }
}

}  // namespace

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

void deliverOneStagedEvent(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t mpeg) {
  std::vector<MpegStreamCallbackEvent> events;
  {
    std::lock_guard lock(mpegMutex());
    takeStagedEvents(mpegGlobalState(), mpeg, events, 1);
  }
  dispatchStreamEvents(rdram, ctx, runtime, events);
}

namespace ps2_stubs {

void dispatchGuestStreamCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                 const MpegStreamCallbackEvent& event, const MpegRegisteredCallback& callback) {
  if (rdram == nullptr || ctx == nullptr || runtime == nullptr || runtime->scheduler() == nullptr ||
      callback.function == 0 || !runtime->hasGuestFunction(callback.function)) {
    return;
  }
  const auto mpeg = static_cast<uint32_t>(event.mpeg);
  uint32_t payloadAddress = event.data;
  uint32_t length = event.len;
  std::optional<RingWrite> ring;
  uint8_t* block = nullptr;
  if (!event.payload.empty()) {
    uint32_t writePos = 0;
    block = ringBlockFor(rdram, event, callback, writePos);
    if (block == nullptr) return;
    // The flag is taken before the ring is touched, so a delivery that loses
    // the race leaves the ring as the running callback sees it.
    const std::optional<uint64_t> claim = claimRingDelivery();
    if (!claim) return trace("inflight-race-skip", mpeg);
    ring = RingWrite{callback.data, writePos, {}, *claim};
    payloadAddress = callback.data + writePos;
    length = static_cast<uint32_t>(event.payload.size());
  }
  const uint32_t record = runtime->guestMalloc(kCallbackRecordBytes, 16);
  uint8_t* recordHost = record != 0 ? guestBytes(rdram, record, kCallbackRecordBytes) : nullptr;
  if (recordHost == nullptr) {
    if (record != 0) runtime->guestFree(record);
    if (ring) releaseRingDelivery(ring->claim);
    return trace(record != 0 ? "write-cbdata-failed" : "cbdata-alloc-failed", mpeg);
  }
  if (ring) {
    writeIntoRing(block, *ring, event.payload);
    static std::atomic<uint32_t> materialized{0};
    if (logsRingDelivery(materialized)) {
      std::fprintf(stderr,
                   "[vorlane:boot153-eight-packet] stage=materialized mpeg=0x%x func=0x%x user=0x%x data=0x%x len=%u "
                   "firstLen=%u wrapped=%d metadataUnchanged=1\n",
                   mpeg, callback.function, callback.data, payloadAddress, length, firstPartLength(*ring, length),
                   firstPartLength(*ring, length) < length ? 1 : 0);
    }
  }
  writeRecord(recordHost, event, payloadAddress, length);

  GuestInvocation invocation;
  invocation.kind = GuestInvocationKind::SifRpcEnd;  // kind 3: an ordinary call outside interrupt context
  invocation.context = *ctx;
  R5900Context& context = invocation.context;
  setArgument(context, 0, mpeg);
  setArgument(context, 1, record);
  setArgument(context, 2, callback.data);
  setArgument(context, 3, 0);
  context.r[kRegSp].s64[0] = 0;
  context.r[kRegRa].s64[0] = 0;
  context.pc = callback.function;
  invocation.completion = [runtime, record, ring = std::move(ring)](R5900Context&, R5900Context&) {
    completeStreamCallback(runtime, record, ring);
  };
  trace("queued", mpeg);
  runtime->scheduler()->queueGuestInvocation(std::move(invocation));
}

}  // namespace ps2_stubs
