/*
 * Owns the shared pad state: both ports, the scripted override and the frame counter. Each
 * accessor returns a function-local static, built on first use, so initialisation order between
 * source files does not matter. Ports and override have separate mutexes, which callers of the
 * accessors must take themselves.
 */
#include "input/pad_ports.h"

#include "input/pad_rumble.h"

std::mutex& padPortMutex() {
  static std::mutex mutex;
  return mutex;
}

std::array<PadPortState, kPadPortCount>& padPorts() {
  static std::array<PadPortState, kPadPortCount> ports;
  return ports;
}

std::mutex& padOverrideMutex() {
  static std::mutex mutex;
  return mutex;
}

PadOverride& padOverride() {
  static PadOverride pad;
  return pad;
}

std::atomic<uint32_t>& padFrameCounter() {
  static std::atomic<uint32_t> counter{0};
  return counter;
}

void resetPadPorts() {
  // Must come before the fill, which wipes the record of sent motor values; after that,
  // recordMotorSend takes a zero for unchanged and a running motor would not be stopped.
  stopPadRumbleLocked();
  padPorts().fill(PadPortState{});
}

void setPadOverride(int32_t buttons, int32_t lx, int32_t ly, int32_t rx, int32_t ry) {
  std::lock_guard lock(padOverrideMutex());
  PadInput& input = padOverride().input;
  // Active-low like every button word: 0xFFFF presses nothing, 0 presses everything.
  input.buttons = static_cast<uint16_t>(buttons);
  input.lx = static_cast<uint8_t>(lx);
  input.ly = static_cast<uint8_t>(ly);
  input.rx = static_cast<uint8_t>(rx);
  input.ry = static_cast<uint8_t>(ry);
  padOverride().active = true;
}

namespace {

PadDebugPort debugCopy(const PadPortState& port) {
  // Positional, so the order must follow the fields of PadDebugPort; swapped neighbours of one
  // type would still compile.
  return {port.open,      port.analog,     port.pressureMode, port.sourceOverride, port.sourceBackend,
          port.lastReadOk, port.buttonMask, port.buttonsRaw,   port.dmaAddr,        port.reqState,
          port.readCount, port.lastReadAddr, port.rx,         port.ry,             port.lx,
          port.ly,        port.lastReadBytes};
}

}  // namespace

PadDebugSnapshot getPadDebugSnapshot() {
  PadDebugSnapshot snapshot;
  {
    // This lock is released before the port lock is taken, so the two are never nested here.
    std::lock_guard lock(padOverrideMutex());
    const PadOverride& pad = padOverride();
    snapshot.overrideActive = pad.active ? 1 : 0;
    snapshot.overrideButtons = pad.input.buttons;
    snapshot.overrideRx = pad.input.rx;
    snapshot.overrideRy = pad.input.ry;
    snapshot.overrideLx = pad.input.lx;
    snapshot.overrideLy = pad.input.ly;
  }
  std::lock_guard lock(padPortMutex());
  for (int32_t port = 0; port < kPadPortCount; ++port) {
    snapshot.ports[port] = debugCopy(padPorts()[port]);
  }
  return snapshot;
}
