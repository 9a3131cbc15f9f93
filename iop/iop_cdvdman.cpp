// cdvdman's exports, its sector reads with the completion signal, and its
// save-state record.

#include "iop/iop_cdvdman.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "iop/iop_record_io.h"
#include "iop/iso9660_layout.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kReadReason = 1;
constexpr uint32_t kSeekReason = 4;
constexpr uint32_t kExitMode = 5;
constexpr uint32_t kDvdDiscType = 0x14;
constexpr uint32_t kDiscReady = 2;
constexpr uint32_t kDriveStatus = 0x0A;
constexpr uint32_t kCompletionFlagAttr = 2;
constexpr std::string_view kReadFailTag = "[iop_cdvd:read-fail]";

// One field list serves the writer and the reader, so its order is the record's format and a
// change to it calls for a new kRecordVersion. The pending callback's three values are present
// only when its flag is set.
template <typename Io>
bool transferState(Io& io, IopCdvdman::State& state) {
  IopCdPendingCallback& pending = state.pendingCallback;
  bool ok = io.field(state.callbackFunction) && io.field(state.callbackGp) && io.flag(pending.pending);
  if (ok && pending.pending) ok = io.field(pending.function) && io.field(pending.gp) && io.field(pending.argument);
  return ok && io.flag(state.initialised) && io.field(state.export75Argument) && io.field(state.seekLsn) &&
         io.field(state.errorCode) && io.field(state.scCode) && io.field(state.scWord) && io.field(state.eventFlagId);
}

}  // namespace

// Calls are picked by export number and answered in v0, with 1 unless a case sets another result.
// An unlisted number returns false and leaves the registers untouched.
bool IopCdvdman::handleExport(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  uint32_t result = 1;
  switch (exportNumber) {
    case 4:
      // Mode 5 only clears the initialised flag and the error; any other mode also drops the
      // callback and one still queued. The event flag is kept either way.
      state.initialised = a0 != kExitMode;
      if (a0 != kExitMode) {
        state.callbackFunction = 0;
        state.callbackGp = 0;
        state.pendingCallback.pending = false;
      }
      state.errorCode = 0;
      break;
    case 5:
      break;
    case 6:
      result = readSectors(a0, cpu.gpr[kA1], cpu.gpr[kA2]) ? 1 : 0;
      // A failed read signals nothing, so the guest learns of it from the result and the error
      // code; a read of zero sectors does signal.
      if (result != 0) signalCompletion(kReadReason);
      break;
    case 7:
      // Nothing moves: the seek is recorded and completes at once.
      state.seekLsn = a0;
      state.errorCode = 0;
      signalCompletion(kSeekReason);
      break;
    case 8:
      result = state.errorCode;
      break;
    case 10:
      result = searchFile(a0, cpu.gpr[kA1]) ? 1 : 0;
      break;
    case 11:
      result = 0;
      break;
    case 12:
      result = kDvdDiscType;
      break;
    case 13:
      result = kDiscReady;
      break;
    case 28:
      result = kDriveStatus;
      break;
    case 37:
      result = state.callbackFunction;
      state.callbackFunction = a0;
      // The caller's gp is stored with the function, as the callback is run later, outside this
      // call.
      state.callbackGp = cpu.gpr[kGp];
      break;
    case 50:
      result = systemControl(static_cast<int32_t>(a0), cpu.gpr[kA1]);
      break;
    case 75:
      state.export75Argument = a0;
      break;
    default:
      return false;
  }
  cpu.gpr[kV0] = result;
  return true;
}

uint32_t IopCdvdman::systemControl(int32_t code, uint32_t parameter) {
  switch (code) {
    case -23:
      return parameter != 0 ? memory.read32(parameter) : 0;
    case -18:
      state.scWord = parameter != 0 ? memory.read32(parameter) : 0;
      return 0;
    case -17:
      return 5000;
    case -15:
      return 15000;
    case -11:
      // Created on the first request; later requests get the same id. While the id is 0,
      // signalCompletion sets no flag.
      if (state.eventFlagId == 0) state.eventFlagId = threads.createEventFlag(kCompletionFlagAttr, 0, kCdCompletionBits);
      return static_cast<uint32_t>(state.eventFlagId);
    case -9:
      return 550;
    case -2:
      state.errorCode = parameter != 0 ? memory.read8(parameter) : 0;
      return state.errorCode;
    case -1:
    case 0:
    case 1:
    case 2:
      // The guest gets the low byte of the error code. Codes 0 to 2 are also remembered, while -1
      // only asks: after code 1, code -1 returns 1.
      if (parameter != 0) memory.write32(parameter, state.errorCode & 0xFF);
      if (code >= 0) state.scCode = static_cast<uint32_t>(code);
      return state.scCode;
    default:
      return 0;
  }
}

// Only queues the callback; takePendingCallback hands it over. There is one place for it, so a
// second completion before that replaces the first.
void IopCdvdman::signalCompletion(uint32_t reason) {
  if (state.eventFlagId != 0) threads.setEventFlag(state.eventFlagId, kCdCompletionBits);
  if (state.callbackFunction != 0) state.pendingCallback = {state.callbackFunction, state.callbackGp, reason, true};
}

IopCdPendingCallback IopCdvdman::takePendingCallback() {
  const IopCdPendingCallback taken = state.pendingCallback;
  state.pendingCallback.pending = false;
  return taken;
}

// The path matters only while no image is open; a different one takes effect after closeHostFiles.
// A failed open is tried again on the next request.
uint64_t IopCdvdman::imageHandle(const std::string& imagePath) {
  if (openImage == 0) openImage = host.openHostFile(imagePath);
  return openImage;
}

bool IopCdvdman::readImageSectors(const std::string& imagePath, uint32_t lsn, std::vector<uint8_t>& buffer) {
  const uint64_t handle = imageHandle(imagePath);
  size_t got = 0;
  // The LSN is widened first because sector 0x200000 already lies at byte 0x100000000. A short
  // read, as at the image's end, counts as a failure.
  return handle != 0 && host.readHostFile(handle, uint64_t{lsn} * kIsoSectorSize, buffer.data(), buffer.size(), &got) &&
         got == buffer.size();
}

// The buffer's length must be a multiple of the sector size, as readSectors makes it. One failing
// sector fails the whole request.
bool IopCdvdman::readVirtualSectors(uint32_t lsn, std::vector<uint8_t>& buffer) {
  if (!disc.build()) return false;
  for (size_t offset = 0; offset < buffer.size(); offset += kIsoSectorSize, ++lsn) {
    if (!disc.readSector(lsn, buffer.data() + offset)) return false;
  }
  return true;
}

// In the line, read=1 means the sectors were read but the write to IOP memory failed.
void IopCdvdman::reportReadFailure(uint32_t lsn, uint32_t count, uint32_t destination, const std::string& imagePath,
                                   bool read) {
  char request[80];
  std::snprintf(request, sizeof request, " lsn=%u sectors=%u dst=0x%x", lsn, count, destination);
  const std::string line = std::string(kReadFailTag) + request + " img='" + imagePath +
                           "' handle=" + std::to_string(openImage) + " read=" + (read ? "1" : "0");
  if (const std::optional<std::string> text = readFailLines.admit(kReadFailTag, line)) {
    std::fprintf(stderr, "%s\n", text->c_str());
  }
}

// The whole request is read before any of it reaches IOP memory. An image,
// when configured, is the only source: its LSNs and the virtual disc's do
// not name the same sectors.
bool IopCdvdman::readSectors(uint32_t lsn, uint32_t count, uint32_t destination) {
  // Succeeds before the destination or the disc is looked at, and clears the previous error.
  if (count == 0) {
    state.errorCode = 0;
    return true;
  }
  const uint32_t offset = destination & kIopPhysicalMask;
  const uint64_t bytes = uint64_t{count} * kIsoSectorSize;
  // The range is checked before the buffer is allocated, so a huge count costs no memory. Testing
  // the offset first keeps the subtraction from wrapping. This refusal sets the error but prints
  // no line.
  if (offset > kIopRamSize || bytes > kIopRamSize - offset) {
    state.errorCode = kCdErrorRead;
    return false;
  }
  std::vector<uint8_t> buffer(bytes, 0);
  const std::string imagePath = host.hostPath(IopHostPathKind::cdImage);
  const bool read = imagePath.empty() ? readVirtualSectors(lsn, buffer) : readImageSectors(imagePath, lsn, buffer);
  if (read && memory.writeBlock(destination, buffer.data(), buffer.size())) {
    state.errorCode = 0;
    return true;
  }
  reportReadFailure(lsn, count, destination, imagePath, read);
  state.errorCode = kCdErrorRead;
  return false;
}

// Zeroing the handle keeps a second call from closing it twice and makes imageHandle open the
// image anew.
void IopCdvdman::closeHostFiles() {
  if (openImage != 0) host.closeHostFile(openImage);
  openImage = 0;
  disc.discard();
}

void IopCdvdman::reset() {
  closeHostFiles();
  // The count of failure lines already printed is not part of State, so it carries on across a
  // reset.
  state = State{};
}

void IopCdvdman::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  // transferState takes a State it may change, because the reader shares it, so a const save works
  // on a copy.
  State copy = state;
  transferState(io, copy);
}

bool IopCdvdman::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  State loaded;
  // A refused record returns before closeHostFiles, so the open image stays in use.
  if (!io.field(version) || version != kRecordVersion || !transferState(io, loaded)) return false;
  closeHostFiles();
  state = loaded;
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
