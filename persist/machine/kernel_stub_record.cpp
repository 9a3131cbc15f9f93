/*
 * Packs ten library states into one record: magic, version, then the sections back to back in
 * table order. This code stores no section lengths, so each loader has to move the shared offset
 * exactly past its own data, or the next one starts in the wrong place.
 */
#include <cstring>

#include "audio/calls/mpeg_state.h"
#include "cdvd/calls/disc_state.h"
#include "cdvd/calls/guest_file_calls.h"
#include "common/state_reader.h"
#include "common/state_writer.h"
#include "input/pad_ports.h"
#include "iop/calls/libsd_state.h"
#include "iop/calls/sif_stubs.h"
#include "kernel/calls/sif_state_records.h"
#include "persist/machine/machine_state.h"
#include "persist/memory_card.h"
#include "stubs/ps2_stubs.h"

namespace {

constexpr char kMagic[4] = {'K', 'R', 'N', '1'};
constexpr uint32_t kRecordVersion = 1;

// Adapts padSaveState, which wants a writer, to the table's save signature.
void savePadRecord(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  padSaveState(writer);
}

// A loader gets the whole buffer; offset is its start on entry and its end on return.
struct KernelStubSection {
  void (*save)(std::vector<uint8_t>& out);
  bool (*load)(const uint8_t* data, size_t size, size_t& offset);
};

// The order of the record; each reader continues where the one before stopped.
constexpr KernelStubSection kSections[] = {
    {ps2_syscalls::saveSyscallState, ps2_syscalls::loadSyscallState},
    {fioSaveState, fioRestoreState},
    {ps2_stubs::saveSifCmdState, ps2_stubs::loadSifCmdState},
    {cdSaveState, cdLoadState},
    {mcSaveState, mcLoadState},
    {ps2_stubs::saveDmaStubState, ps2_stubs::restoreDmaStubState},
    {ps2_stubs::saveGsStubState, ps2_stubs::restoreGsStubState},
    {ps2_stubs::saveHostFileTable, ps2_stubs::restoreHostFileTable},
    {ps2_stubs::saveLibSdState, ps2_stubs::loadLibSdState},
    {savePadRecord, padLoadState},
};

}  // namespace

void saveKernelStubState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeBytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof(kMagic));
  writer.writeValue(kRecordVersion);
  for (const KernelStubSection& section : kSections) section.save(out);
}

bool loadKernelStubState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  char magic[sizeof(kMagic)] = {};
  uint32_t version = 0;
  if (!reader.readBytes(reinterpret_cast<uint8_t*>(magic), sizeof(magic)) ||
      std::memcmp(magic, kMagic, sizeof(kMagic)) != 0 || !reader.readU32(version) || version != kRecordVersion) {
    return false;
  }
  // Counts from data, not from the start of this record, as the loaders index the whole buffer.
  size_t cursor = reader.position;
  for (const KernelStubSection& section : kSections) {
    // The caller's offset stays as it was, but sections loaded so far remain loaded.
    if (!section.load(data, size, cursor)) return false;
  }
  // The record has no movie section, and findSaveBlock refuses saves during playback, so a load
  // begins without a movie.
  ps2_stubs::resetMpegState();
  offset = cursor;
  return true;
}
