/*
 * Keeps one process-wide state behind a mutex and moves it to and from a versioned section of a
 * save state. Saving and loading run the same field walk with different archives, so both agree on
 * the field order.
 */
#include "iop/libsd_state.h"

#include <mutex>

#include "runtime/state_archive.h"

namespace {

constexpr uint32_t kSectionVersion = 1;

struct LibSdStore {
  std::mutex mutex;
  LibSdState state;
};

LibSdStore& libSdStore() {
  static LibSdStore store;
  return store;
}

// Changing the order or number of fields here changes the section's layout, which kSectionVersion
// identifies. After the first failed field, the remaining ones are skipped.
template <typename Archive>
bool transferFields(Archive& archive, LibSdState& state) {
  bool ok = archive.flag(state.initialised);
  for (LibSdVoiceTransfer& voice : state.voiceTransfers) {
    for (uint32_t& word : voice.words) ok = ok && archive.value(word);
    ok = ok && archive.value(voice.mode) && archive.flag(voice.done);
  }
  for (LibSdBlockTransfer& block : state.blockTransfers) {
    ok = ok && archive.value(block.address) && archive.value(block.size) && archive.value(block.start) &&
         archive.value(block.position) && archive.value(block.queries) && archive.value(block.mode) &&
         archive.flag(block.active) && archive.flag(block.loop);
  }
  return ok;
}

}  // namespace

namespace ps2_stubs {

void saveLibSdState(std::vector<uint8_t>& out) {
  LibSdStore& store = libSdStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  StateSaveArchive archive(out);
  archive.writer.writeValue(kSectionVersion);
  transferFields(archive, store.state);
}

bool loadLibSdState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  uint32_t version = 0;
  // Fields are read into a local copy, so a wrong version or truncated data leaves both the live
  // state and the caller's offset untouched.
  LibSdState loaded;
  StateLoadArchive archive(reader);
  if (!reader.readU32(version) || version != kSectionVersion || !transferFields(archive, loaded)) return false;
  LibSdStore& store = libSdStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.state = loaded;
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
