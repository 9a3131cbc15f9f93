#include "iop/sif_state_records.h"

#include "kernel/osd_config.h"
#include "runtime/state_reader.h"
#include "runtime/state_writer.h"

namespace {

constexpr uint32_t kSectionVersion = 1;

// A section reader: data present, offset inside it and the version word.
bool openSection(StateReader& reader) {
  uint32_t version = 0;
  return !reader.failed && reader.readU32(version) && version == kSectionVersion;
}

}  // namespace

namespace ps2_syscalls {

// The console configuration words are the kernel-call globals that exist.
void saveSyscallState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kSectionVersion);
  const OsdConfigState osd = osdConfigState();
  writer.writeBool(osd.initialised != 0);
  writer.writeValue(osd.configurationWord);
  writer.writeValue(osd.extendedWord);
}

bool loadSyscallState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  bool initialised = false;
  OsdConfigState osd;
  if (!openSection(reader) || !reader.readBool(initialised) || !reader.readU32(osd.configurationWord) ||
      !reader.readU32(osd.extendedWord)) {
    return false;
  }
  osd.initialised = initialised ? 1 : 0;
  setOsdConfigState(osd);
  offset = reader.position;
  return true;
}

}  // namespace ps2_syscalls

namespace ps2_stubs {

// Only the version word: the SIF command layer keeps no state of its own.
void saveSifCmdState(std::vector<uint8_t>& out) { StateWriter(out).writeValue(kSectionVersion); }

bool loadSifCmdState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  if (!openSection(reader)) return false;
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
