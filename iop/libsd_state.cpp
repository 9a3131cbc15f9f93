#include "iop/libsd_state.h"

#include <mutex>

#include "runtime/state_reader.h"
#include "runtime/state_writer.h"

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

// One field list for both directions; Archive is a writer or a checked reader.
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

struct WriteArchive {
  StateWriter writer;
  template <typename T>
  bool value(T& field) {
    writer.writeValue(field);
    return true;
  }
  bool flag(uint8_t& field) {
    writer.writeBool(field != 0);
    return true;
  }
};

struct ReadArchive {
  StateReader& reader;
  template <typename T>
  bool value(T& field) {
    return reader.readValue(field);
  }
  bool flag(uint8_t& field) {
    bool set = false;
    if (!reader.readBool(set)) return false;
    field = set ? 1 : 0;
    return true;
  }
};

}  // namespace

namespace ps2_stubs {

void saveLibSdState(std::vector<uint8_t>& out) {
  LibSdStore& store = libSdStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  WriteArchive archive{StateWriter(out)};
  archive.writer.writeValue(kSectionVersion);
  transferFields(archive, store.state);
}

bool loadLibSdState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  uint32_t version = 0;
  LibSdState loaded;
  ReadArchive archive{reader};
  if (!reader.readU32(version) || version != kSectionVersion || !transferFields(archive, loaded)) return false;
  LibSdStore& store = libSdStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.state = loaded;
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
