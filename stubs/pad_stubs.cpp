/*
 * Answers the game's controller library calls from a shared record per port, guarded by one port
 * mutex. Opening a port resets its record, and most later calls need it open and go through one
 * helper that locks, checks and runs a small piece of work. Commands finish at once: they change
 * the record and leave a pending state, which the next state query hands out and clears. Calls
 * that take a guest buffer resolve its address before they touch the record.
 */
#include "stubs/pad_stubs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/guest_address_map.h"
#include "input/pad_ports.h"
#include "input/pad_rumble.h"
#include "runtime/calling_convention.h"

namespace ps2_stubs {
namespace {

constexpr uint32_t kStateDisconnected = 0;
constexpr uint32_t kStateFindPad = 1;
constexpr uint32_t kStateExecCmd = 5;
constexpr uint32_t kStateStable = 6;
constexpr size_t kStateTextSize = 32;
constexpr int32_t kModVersion = 0x200;

// The port record of a0 and a1 when they name port 0 or 1, slot 0. The
// caller holds padPortMutex.
PadPortState* validPort(const R5900Context* ctx) {
  // Both are read as signed, so a negative port fails the range test instead of indexing before
  // the array.
  const int32_t port = argS32(ctx, 0);
  const int32_t slot = argS32(ctx, 1);
  return port >= 0 && port < kPadPortCount && slot == 0 ? &padPorts()[port] : nullptr;
}

PadPortState* openPort(const R5900Context* ctx) {
  PadPortState* port = validPort(ctx);
  return port != nullptr && port->open != 0 ? port : nullptr;
}

// Runs work on the open port of a0 and a1 under the port lock; false when
// there is no such port.
template <typename Work>
bool onOpenPort(const R5900Context* ctx, Work&& work) {
  // The lock is held until work returns, so the check for an open port and the change that follows
  // it cannot be separated by a close on another thread.
  std::lock_guard lock(padPortMutex());
  PadPortState* port = openPort(ctx);
  if (port == nullptr) return false;
  work(*port);
  return true;
}

// A command the pad takes at once: the next state query reports it as executed.
void acceptCommand(PadPortState& port) {
  // Zero marks the request as finished. scePadSetReqState overwrites this afterwards.
  port.reqState = 0;
  port.pendingState = kStateExecCmd;
}

std::string_view stateText(uint32_t state) {
  switch (state) {
    case kStateStable: return "STABLE";
    case kStateFindPad: return "FINDPAD";
    case kStateExecCmd: return "EXECCMD";
    case kStateDisconnected: return "DISCONNECTED";
    default: return "UNKNOWN";
  }
}

// Term 1 gives the id of the current mode, 7 for analog and 4 for digital; term 3 gives the raw
// analog flag. Unknown terms answer 0.
int32_t infoModeAnswer(const PadPortState& port, int32_t term, int32_t offs) {
  switch (term) {
    case 1: return port.analog != 0 ? 7 : 4;
    case 2: return 7;
    case 3: return port.analog;
    case 4:
      // Offset -1 asks for the length of the id table; entries 0 and 1 are the digital and DualShock ids.
      if (offs == -1) return 2;
      if (offs == 0) return 4;
      if (offs == 1) return 7;
      return 0;
    default: return 0;
  }
}

// A negative index asks for the number of actuators, which is 2. Indexes 0 and 1 answer 1, and
// higher ones 0.
int32_t infoActAnswer(int32_t actuator) {
  if (actuator < 0) return 2;
  return actuator <= 1 ? 1 : 0;
}

}  // namespace

void scePadInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  {
    std::lock_guard lock(padPortMutex());
    resetPadPorts();
  }
  setResultS32(ctx, 1);
}

void scePadPortOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = argU32(ctx, 2);
  uint8_t* buffer = address != 0 ? resolveGuestPointer(rdram, address, kPadReportSize) : nullptr;
  std::lock_guard lock(padPortMutex());
  PadPortState* port = validPort(ctx);
  // Address 0 is accepted and opens the port without a buffer. A non-zero address that does not
  // resolve fails the call before the record or guest memory is changed.
  if (port == nullptr || (address != 0 && buffer == nullptr)) {
    setResultS32(ctx, 0);
    return;
  }
  if (buffer != nullptr) std::memset(buffer, 0, kPadReportSize);
  port->open = 1;
  port->analog = 0;
  port->pressureMode = 0;
  // Every button bit set, the same value scePadGetButtonMask gives for an invalid port.
  port->buttonMask = 0xFFFF;
  port->dmaAddr = address;
  port->reqState = 0;
  port->pendingState = 0;
  setResultS32(ctx, 1);
}

// Closing a port that is already closed also succeeds, since it needs just a valid port. The
// analog flag, button mask and buffer address are kept until the next open.
void scePadPortClose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(padPortMutex());
  PadPortState* port = validPort(ctx);
  if (port != nullptr) {
    port->open = 0;
    port->pressureMode = 0;
    port->reqState = 0;
    port->pendingState = 0;
    port->smallMotor = 0;
    port->largeMotor = 0;
    // Comes after the motor values are zeroed, so the refresh works from the stopped state.
    refreshPortRumble(argS32(ctx, 0), false);
  }
  setResultS32(ctx, port != nullptr ? 1 : 0);
}

void scePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = argU32(ctx, 2);
  uint8_t* report = resolveGuestPointer(rdram, address, kPadReportSize);
  // Port and slot are passed on unchecked; the answer is 1 when the buffer resolves and
  // buildPadReport accepts them.
  const bool written = report != nullptr && buildPadReport(argS32(ctx, 0), argS32(ctx, 1), report, address);
  setResultS32(ctx, written ? 1 : 0);
}

void scePadGetState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  uint32_t state = 0;
  onOpenPort(ctx, [&](PadPortState& port) {
    // Reading consumes the pending state: after a command the first query returns 5 and the next
    // returns 6. A port that is not open keeps the initial 0, which is the disconnected state.
    state = port.pendingState != 0 ? port.pendingState : kStateStable;
    port.pendingState = 0;
  });
  setResultU32(ctx, state);
}

// Needs a valid port but not an open one.
void scePadGetReqState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(padPortMutex());
  const PadPortState* port = validPort(ctx);
  setResultU32(ctx, port != nullptr ? port->reqState : 0);
}

void scePadSetReqState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const bool requested = argU32(ctx, 2) != 0;
  onOpenPort(ctx, [&](PadPortState& port) {
    // Must come before the assignment below, because it sets reqState to 0 and would wipe out the
    // requested value.
    acceptCommand(port);
    port.reqState = requested ? 1 : 0;
  });
  setResultS32(ctx, 1);
}

void scePadStateIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  // The whole 32-byte field must resolve, because it is cleared in full even for a short name.
  uint8_t* buffer = resolveGuestPointer(rdram, argU32(ctx, 1), kStateTextSize);
  if (buffer == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  const std::string_view text = stateText(argU32(ctx, 0));
  std::memset(buffer, 0, kStateTextSize);
  // At most 31 characters are copied, so the cleared field always keeps a final NUL. State 6 gives
  // "STABLE" followed by 26 zero bytes.
  std::memcpy(buffer, text.data(), std::min(text.size(), kStateTextSize - 1));
  setResultS32(ctx, 0);
}

void scePadInfoMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  int32_t answer = 0;
  onOpenPort(ctx, [&](PadPortState& port) { answer = infoModeAnswer(port, argS32(ctx, 2), argS32(ctx, 3)); });
  setResultS32(ctx, answer);
}

void scePadSetMainMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const bool analog = argU32(ctx, 2) != 0;
  // The answer is whether the port was open; on a closed port nothing changes and the guest gets
  // 0.
  setResultS32(ctx, onOpenPort(ctx, [&](PadPortState& port) {
                 port.analog = analog ? 1 : 0;
                 acceptCommand(port);
               }));
}

void scePadInfoAct(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  int32_t answer = 0;
  onOpenPort(ctx, [&](PadPortState&) { answer = infoActAnswer(argS32(ctx, 2)); });
  setResultS32(ctx, answer);
}

void scePadSetActAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint8_t* alignment = resolveGuestPointer(rdram, argU32(ctx, 2), kPadActuatorCount);
  setResultS32(ctx, alignment != nullptr && onOpenPort(ctx, [&](PadPortState& port) {
                      // The bytes are copied into the record, so the guest may reuse its buffer
                      // after the call.
                      std::copy_n(alignment, kPadActuatorCount, port.actAlign.begin());
                      acceptCommand(port);
                    }));
}

void scePadSetActDirect(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint8_t* data = resolveGuestPointer(rdram, argU32(ctx, 2), kPadActuatorCount);
  setResultS32(ctx, data != nullptr && onOpenPort(ctx, [&](PadPortState& port) {
                      // The motor bytes are decoded with the alignment stored in the port, so the
                      // game has to set that with scePadSetActAlign first. No pending state is
                      // left here, unlike after the alignment call.
                      const PadMotors motors = decodePadMotors(port.actAlign, data);
                      port.smallMotor = motors.small;
                      port.largeMotor = motors.large;
                      refreshPortRumble(argS32(ctx, 0), false);
                    }));
}

void scePadInfoPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // The work is empty, so the call just reports whether the port is open.
  setResultS32(ctx, onOpenPort(ctx, [](PadPortState&) {}));
}

void scePadEnterPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, onOpenPort(ctx, [](PadPortState& port) {
                 port.pressureMode = 1;
                 acceptCommand(port);
               }));
}

void scePadExitPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, onOpenPort(ctx, [](PadPortState& port) {
                 port.pressureMode = 0;
                 acceptCommand(port);
               }));
}

void scePadSetButtonInfo(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // Keeps the low 16 bits of the argument, the width of the stored mask.
  const uint16_t mask = static_cast<uint16_t>(argU32(ctx, 2));
  onOpenPort(ctx, [&](PadPortState& port) {
    port.buttonMask = mask;
    acceptCommand(port);
  });
  // Answers 1 even when no open port took the mask.
  setResultS32(ctx, 1);
}

void scePadGetButtonMask(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(padPortMutex());
  const PadPortState* port = validPort(ctx);
  setResultU32(ctx, port != nullptr ? port->buttonMask : 0xFFFF);
}

void scePadGetDmaStr(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(padPortMutex());
  const PadPortState* port = validPort(ctx);
  if (port != nullptr) {
    setResultU32(ctx, port->dmaAddr);
  } else {
    // For an invalid port the caller's own third argument is handed back with its full low 64
    // bits, and the upper half of the register is cleared.
    ctx->r[kRegV0].u64[0] = argU64(ctx, 2);
    ctx->r[kRegV0].u64[1] = 0;
  }
}

void scePadGetFrameCount(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // Returns the value before the increment, so the counter moves once per call: a call that
  // returns 7 is followed by one that returns 8. The port arguments are not looked at.
  setResultU32(ctx, padFrameCounter().fetch_add(1));
}

void scePadGetModVersion(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultS32(ctx, kModVersion); }

}  // namespace ps2_stubs
