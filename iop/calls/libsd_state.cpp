/*
 * Owns the sound library's process-wide state and saves or restores it as a versioned section. One
 * field list serves both directions, and the state is touched under its mutex. Loading decodes
 * into a local copy and takes the mutex only to replace the state.
 */
#include "iop/calls/libsd_state.h"

#include "common/state_archive.h"
#include "iop/calls/sif_stubs.h"

namespace {

constexpr uint32_t kSectionVersion = 1;

// The field order is the section's layout: 1 byte for the flag, 15 for each voice and 24 for each
// block make 79, and the version word brings it to 83.
template <typename Archive>
bool transferFields(Archive& archive, LibSdState& state) {
  bool ok = archive.flag(state.initialised);
  for (LibSdVoiceTransfer& voice : state.voiceTransfers) {
    // Once ok is false the && skips the remaining transfers, so the first failure ends the work.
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

std::mutex& libSdStateMutex() {
  static std::mutex mutex;
  return mutex;
}

LibSdState& libSdState() {
  static LibSdState state;
  return state;
}

namespace ps2_stubs {

void resetLibSdState() {
  std::lock_guard<std::mutex> lock(libSdStateMutex());
  libSdState() = LibSdState{};
}

void saveLibSdState(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(libSdStateMutex());
  StateSaveArchive archive(out);
  archive.writer.writeValue(kSectionVersion);
  transferFields(archive, libSdState());
}

bool loadLibSdState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  uint32_t version = 0;
  LibSdState loaded;
  StateLoadArchive archive(reader);
  // The version is tested before any field is read, since the field list fits only that version. A
  // failure returns before the shared state is touched.
  if (!reader.readU32(version) || version != kSectionVersion || !transferFields(archive, loaded)) return false;
  std::lock_guard<std::mutex> lock(libSdStateMutex());
  libSdState() = loaded;
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
