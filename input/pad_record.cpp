/*
 * Saves and restores the pad ports as one fixed-size binary record: a 16-byte header, then one
 * 72-byte block per port. Both directions run the same field list, transferPortRecord, through
 * either a writer or a reader, so the layouts cannot drift apart. Loading decodes into a private
 * array first and takes the port mutex only to stop the rumble and put the new ports in place.
 */
#include <cstring>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "input/pad_ports.h"
#include "input/pad_rumble.h"

namespace {

constexpr uint8_t kMagic[4] = {'P', 'A', 'D', '1'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kPortRecordSize = 72;
// padLoadState checks the remaining bytes once against kPadRecordSize, so the sizes here have to
// add up to it.
static_assert(kHeaderSize + kPadPortCount * kPortRecordSize == kPadRecordSize);

struct PortRecordWriter {
  StateWriter& writer;
  template <typename T>
  void value(T& field) {
    writer.writeValue(field);
  }
  void flag(uint8_t& field) { writer.writeBool(field != 0); }
  void motor(uint8_t& field) { writer.writeValue(field); }
};

// Reads within a range already checked to hold the whole record.
struct PortRecordReader {
  StateReader& reader;
  template <typename T>
  void value(T& field) {
    reader.readValue(field);
  }
  void flag(uint8_t& field) {
    uint8_t stored = 0;
    reader.readU8(stored);
    field = stored != 0 ? 1 : 0;
  }
  // A restored game starts with its motors off until it sends actuator data again.
  void motor(uint8_t&) {
    // The saved motor byte is still read, to keep the reader in step with the layout, then
    // dropped.
    uint8_t stored = 0;
    reader.readU8(stored);
  }
};

// The order of these calls is the byte order of the record. Port fields not listed, such as
// l2Analog and sourceOverride, come back from a load with the values of a freshly made port.
template <typename Io>
void transferPortRecord(Io& io, PadPortState& port) {
  io.flag(port.open);
  io.flag(port.analog);
  io.flag(port.pressureMode);
  io.flag(port.lastReadOk);
  io.value(port.buttonMask);
  io.value(port.dmaAddr);
  io.value(port.reqState);
  io.value(port.pendingState);
  io.value(port.readCount);
  io.value(port.lastReadAddr);
  io.value(port.buttonsRaw);
  io.value(port.rx);
  io.value(port.ry);
  io.value(port.lx);
  io.value(port.ly);
  io.value(port.lastReadBytes);
  io.value(port.actAlign);
  io.motor(port.smallMotor);
  io.motor(port.largeMotor);
}

bool readHeader(StateReader& reader, uint32_t& frameCounter) {
  uint8_t magic[sizeof kMagic] = {};
  uint32_t version = 0;
  uint32_t portCount = 0;
  // The checks stop at the first mismatch. frameCounter may already be filled when the port count
  // fails, so it counts only when the answer is true.
  return reader.readBytes(magic, sizeof magic) && std::memcmp(magic, kMagic, sizeof magic) == 0 &&
         reader.readU32(version) && version == kVersion && reader.readU32(frameCounter) &&
         reader.readU32(portCount) && portCount == kPadPortCount;
}

}  // namespace

void padSaveState(StateWriter& writer) {
  std::lock_guard lock(padPortMutex());
  writer.writeBytes(kMagic, sizeof kMagic);
  writer.writeValue(kVersion);
  writer.writeValue(padFrameCounter().load());
  writer.writeValue(static_cast<uint32_t>(kPadPortCount));
  PortRecordWriter io{writer};
  for (PadPortState& port : padPorts()) {
    transferPortRecord(io, port);
  }
}

bool padLoadState(const uint8_t* data, size_t size, size_t& cursor) {
  StateReader reader(data, size, cursor);
  uint32_t frameCounter = 0;
  // The size test comes first because the port loop below does not look at the result of its
  // reads.
  if (reader.remaining() < kPadRecordSize || !readHeader(reader, frameCounter)) return false;
  std::array<PadPortState, kPadPortCount> ports{};
  PortRecordReader io{reader};
  for (PadPortState& port : ports) {
    transferPortRecord(io, port);
  }
  std::lock_guard lock(padPortMutex());
  // This has to run before the ports are replaced: it finds the pads to silence from the motor
  // values last sent, which the old ports still hold.
  stopPadRumbleLocked();
  padPorts() = ports;
  padFrameCounter().store(frameCounter);
  cursor = reader.position;
  return true;
}
