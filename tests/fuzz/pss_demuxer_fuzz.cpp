// A PSS movie stream as it comes off the disc: demultiplexed from guest
// memory, then flushed at the end. Every payload a guest callback is handed
// lies inside the bytes the stream was given.
#include <mutex>

#include "audio/calls/pss_demuxer.h"
#include "tests/fuzz/fuzz_driver.h"

namespace {

constexpr uint32_t kMpeg = 0x1A0000;
constexpr uint32_t kGuestBase = 0x100000;

void checkPayloads(const std::vector<MpegStreamCallbackEvent>& events, size_t size) {
  for (const MpegStreamCallbackEvent& event : events) {
    if (!event.payload.empty()) continue;
    fuzzCheck(event.data >= kGuestBase && uint64_t{event.data} - kGuestBase + event.len <= size,
              "a guest payload lies inside the stream");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ps2_stubs::resetMpegState();
  std::lock_guard lock(mpegMutex());
  MpegGlobalState& state = mpegGlobalState();
  for (const int32_t type : {0, 1, 2}) {
    state.callbacks[kMpeg].push_back({type, 0, 0x300000 + static_cast<uint32_t>(type), 0x400000, 1, 1});
  }
  MpegStreamState& stream = mpegStream(state, kMpeg);
  std::vector<MpegStreamCallbackEvent> events;
  mpegAppendGuestBytes(state, kMpeg, stream, data, size, kGuestBase, events, true);
  ps2_stubs::demuxPssStream(state, kMpeg, stream, events, true);
  checkPayloads(events, size);
  return 0;
}
