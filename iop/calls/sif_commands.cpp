// The guest's SIF command layer on the EE side: command handlers and the
// commands the IOP sends to them, the command buffers, the SIF and software
// registers, sceSifSendCmd, whose packet goes nowhere, and the layer's
// section of the kernel save-state record.

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/capped_lines.h"
#include "common/state_reader.h"
#include "common/state_writer.h"
#include "iop/calls/sif_ee_support.h"
#include "iop/calls/sif_stubs.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"
#include "runtime/stub_reporter.h"

namespace {

using ps2_stubs::argU32;
using ps2_stubs::setResultS32;
using ps2_stubs::setResultU32;

// Both ends are accepted: dispatchSifCommand refuses a packet of 15 or 113 bytes before it looks
// up a handler.
constexpr size_t kPacketMinimum = 16;
constexpr size_t kPacketMaximum = 112;
// Written first in the section, and loadSifCmdState refuses every other value, so a change to the
// section's fields or their order needs a new number here.
constexpr uint32_t kSectionVersion = 1;
constexpr size_t kMaximumSavedEntries = 4096;
constexpr uint32_t kDroppedCommandLineLimit = 32;
// Must stay a view of a whole string literal: reportDroppedCommand hands data() to a %s, which
// needs the terminating zero.
constexpr std::string_view kDroppedCommandTag = "[sceSifSendCmd]";

struct SifCmdHandlerEntry {
  // Guest address of the function; 0 counts as no handler when a command is dispatched.
  uint32_t handler = 0;
  // Word given at registration and passed back to the handler as its second argument.
  uint32_t data = 0;
};

// What the save-state section carries of the command layer.
struct SifCommandFields {
  // Keyed by command id. The maps are ordered, so equal states are saved in the same order.
  std::map<uint32_t, SifCmdHandlerEntry> handlers;
  std::map<uint32_t, uint32_t> registers;
  std::map<uint32_t, uint32_t> softwareRegisters;
  uint32_t userCommandBuffer = 0;
  uint32_t systemCommandBuffer = 0;
  // Set by sceSifInitCmd and cleared by a reset; adding handlers and dispatching commands do not
  // depend on it.
  bool initialised = false;
};

// The fields sit in a base of their own so that a load can replace them all in one assignment
// while the mutex, which cannot be moved, stays where it is.
struct SifCommandState : SifCommandFields {
  std::mutex mutex;

  // No lock is needed here, since no other thread can reach the object before its constructor
  // ends.
  SifCommandState() { resetLocked(); }

  // Apart from the constructor, the caller must hold the mutex.
  void resetLocked() {
    handlers.clear();
    registers.clear();
    softwareRegisters.clear();
    userCommandBuffer = 0;
    systemCommandBuffer = 0;
    initialised = false;
    // A guest that reads register 4 after a reset gets 0x20000, not the 0 of a register that was
    // never set.
    registers[4] = 0x20000;
    // These three read the same as absent registers, but they count as entries: a section saved
    // right after a reset holds four registers.
    registers[0x80000000] = 0;
    registers[0x80000001] = 0;
    registers[0x80000002] = 0;
  }
};

// Built in its reset state on first use.
SifCommandState& commandState() {
  static SifCommandState state;
  return state;
}

using RegisterStore = std::map<uint32_t, uint32_t> SifCommandState::*;

// a0 register -> its value, 0 when never set.
void answerRegisterRead(R5900Context* ctx, RegisterStore store) {
  // The member pointer selects the map, so the kernel registers and the software registers share
  // this code and one lock.
  SifCommandState& state = commandState();
  std::lock_guard<std::mutex> guard(state.mutex);
  // Looked up with find, because operator[] would add an entry for each register the guest merely
  // reads, and those would end up in the save state.
  const auto found = (state.*store).find(argU32(ctx, 0));
  setResultU32(ctx, found == (state.*store).end() ? 0 : found->second);
}

// a0 register, a1 value -> the previous value, 0 when never set.
void answerRegisterWrite(R5900Context* ctx, RegisterStore store) {
  SifCommandState& state = commandState();
  std::lock_guard<std::mutex> guard(state.mutex);
  // operator[] creates a missing register as 0, which then serves as its previous value.
  uint32_t& slot = (state.*store)[argU32(ctx, 0)];
  // The slot is a reference, so the old value has to be taken before the store. After a reset,
  // writing 1 to register 4 answers 0x20000 and the next read answers 1.
  setResultU32(ctx, slot);
  slot = argU32(ctx, 1);
}

// Swaps one of the two buffer addresses under the lock and returns the old one, which is 0 on the
// first call after a reset.
uint32_t exchangeBuffer(uint32_t SifCommandState::*buffer, uint32_t value) {
  SifCommandState& state = commandState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const uint32_t previous = state.*buffer;
  state.*buffer = value;
  return previous;
}

// Writes a count, then index and value pairs in ascending order, the layout readRegisters expects.
// The caller holds the state's mutex.
void writeRegisters(StateWriter& writer, const std::map<uint32_t, uint32_t>& registers) {
  writer.writeCount(registers.size());
  for (const auto& [index, value] : registers) {
    writer.writeValue(index);
    writer.writeValue(value);
  }
}

// A repeated register keeps its first value.
bool readRegisters(StateReader& reader, std::map<uint32_t, uint32_t>& registers) {
  uint32_t count = 0;
  if (!reader.readCount(count, kMaximumSavedEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    uint32_t value = 0;
    if (!reader.readU32(index) || !reader.readU32(value)) return false;
    registers.emplace(index, value);
  }
  return true;
}

// Read whole before anything is committed.
bool readCommandSection(StateReader& reader, SifCommandFields& section) {
  uint32_t count = 0;
  // The order here has to match saveSifCmdState: registers, software registers, handlers, the two
  // buffers, then the flag.
  if (!readRegisters(reader, section.registers) || !readRegisters(reader, section.softwareRegisters) ||
      !reader.readCount(count, kMaximumSavedEntries)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    SifCmdHandlerEntry entry;
    if (!reader.readU32(id) || !reader.readU32(entry.handler) || !reader.readU32(entry.data)) return false;
    // As with registers, a repeated id keeps its first handler.
    section.handlers.emplace(id, entry);
  }
  return reader.readU32(section.userCommandBuffer) && reader.readU32(section.systemCommandBuffer) &&
         reader.readBool(section.initialised);
}

// The handler's copy of a packet: guest heap that one run of host memory backs.
uint32_t allocatePacketCopy(uint8_t* rdram, PS2Runtime& runtime, const uint8_t* packet, size_t length) {
  const uint32_t copy = runtime.guestMalloc(static_cast<uint32_t>(length), 16);
  if (copy == 0) return 0;
  // Resolving both ends shows whether the copy is contiguous on the host: for 112 bytes, the last
  // one must lie exactly 111 past the first. Otherwise the memcpy below could run outside the
  // block.
  uint8_t* first = resolveGuestPointer(rdram, copy);
  uint8_t* last = resolveGuestPointer(rdram, copy + static_cast<uint32_t>(length) - 1);
  if (first == nullptr || last == nullptr || last != first + length - 1) {
    // A return of 0 leaves nothing allocated, so the caller has nothing to free.
    runtime.guestFree(copy);
    return 0;
  }
  std::memcpy(first, packet, length);
  return copy;
}

// No IOP handler receives EE commands: a game that waits for one to be
// answered shows in these lines.
void reportDroppedCommand(uint32_t commandId) {
  // Static, so the limit covers the whole run and not a single call.
  static CappedLines lines(kDroppedCommandLineLimit);
  // The longest line, with an eight-digit id, takes 86 characters and the terminating zero.
  char line[96];
  std::snprintf(line, sizeof line, "%s command 0x%x dropped: the IOP side takes no commands from the EE",
                kDroppedCommandTag.data(), commandId);
  if (const std::optional<std::string> text = lines.admit(kDroppedCommandTag, line)) {
    std::fprintf(stderr, "%s\n", text->c_str());
  }
}

}  // namespace

namespace ps2_syscalls {

void SifSetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) { answerRegisterWrite(ctx, &SifCommandState::registers); }

void SifGetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) { answerRegisterRead(ctx, &SifCommandState::registers); }

}  // namespace ps2_syscalls

namespace ps2_stubs {

// Takes the mutex itself, so it must not be called with it held. The DMA id counter is not part of
// this reset.
void resetSifCmdState() {
  SifCommandState& state = commandState();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.resetLocked();
}

// The software registers are a separate map, so the same index can hold another value than it does
// for SifGetReg.
void sceSifGetSreg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  answerRegisterRead(ctx, &SifCommandState::softwareRegisters);
}

void sceSifSetSreg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  answerRegisterWrite(ctx, &SifCommandState::softwareRegisters);
}

void sifGetCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifCommandState& state = commandState();
  std::lock_guard<std::mutex> guard(state.mutex);
  setResultU32(ctx, state.userCommandBuffer);
}

// Only raises the flag: handlers, registers and buffers set earlier survive a repeated call.
void sceSifInitCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifCommandState& state = commandState();
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    state.initialised = true;
  }
  setResultS32(ctx, 0);
}

// Drops the handlers and buffers as well, and puts the registers back to their preset values.
void sceSifExitCmd(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  resetSifCmdState();
  setResultS32(ctx, 0);
}

void sceSifSetCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setResultU32(ctx, exchangeBuffer(&SifCommandState::userCommandBuffer, argU32(ctx, 0)));
}

void sceSifSetSysCmdBuffer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setResultU32(ctx, exchangeBuffer(&SifCommandState::systemCommandBuffer, argU32(ctx, 0)));
}

void sceSifAddCmdHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifCommandState& state = commandState();
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    // A second registration for the same id replaces the first. The address is not checked until a
    // command is dispatched.
    state.handlers[argU32(ctx, 0)] = {argU32(ctx, 1), argU32(ctx, 2)};
  }
  setResultS32(ctx, 0);
}

void sceSifRemoveCmdHandler(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifCommandState& state = commandState();
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    // Removing an id that has no handler changes nothing and still answers 0.
    state.handlers.erase(argU32(ctx, 0));
  }
  setResultS32(ctx, 0);
}

void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  reportDroppedCommand(argU32(ctx, 0));
  const sif_ee::GuestRecords guest{rdram};
  const uint32_t sp = ctx->r[kRegSp].u32[0];
  const uint32_t source = argU32(ctx, 3);
  // The destination and size are stack arguments; the source comes in a register.
  const uint32_t destination = guest.read32(sp + 16);
  const uint32_t size = guest.read32(sp + 20);
  // The copy needs all three words to be nonzero, but the result is 1 with or without it.
  if (destination != 0 && source != 0 && size != 0) sif_ee::copySifRpcBytes(rdram, destination, source, size);
  setResultS32(ctx, 1);
}

void sceSifCmdIntrHdlr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceSifCmdIntrHdlr", rdram, ctx, runtime);
}

// Returns true once the handler's invocation is queued, not when it has run. On false nothing was
// queued by a normal return and the packet copy, if one was made, has been freed.
bool dispatchSifCommand(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const uint8_t* packet,
                        size_t length) {
  if (packet == nullptr || length < kPacketMinimum || length > kPacketMaximum || runtime == nullptr) return false;
  SifCmdHandlerEntry entry;
  {
    SifCommandState& state = commandState();
    std::lock_guard<std::mutex> guard(state.mutex);
    const auto found = state.handlers.find(commandId);
    if (found == state.handlers.end() || found->second.handler == 0) return false;
    // Copied out so that the lock is released before the guest heap and the scheduler are called,
    // and so that a later removal cannot change this dispatch.
    entry = found->second;
  }
  EeScheduler* scheduler = runtime->scheduler();
  // Tested before the allocation, so these refusals have no copy to give back.
  if (scheduler == nullptr || !runtime->hasGuestFunction(entry.handler)) return false;
  const uint32_t copy = allocatePacketCopy(rdram, *runtime, packet, length);
  if (copy == 0) return false;
  try {
    GuestInvocation invocation;
    invocation.kind = GuestInvocationKind::SifCommand;
    invocation.tag = commandId;
    // The handler starts from the main context's registers; the program counter, four arguments,
    // stack pointer and return address are then replaced.
    invocation.context = runtime->mainContext;
    invocation.context.pc = entry.handler;
    sif_ee::setGuestArgument(invocation.context, 0, copy);
    sif_ee::setGuestArgument(invocation.context, 1, entry.data);
    sif_ee::setGuestArgument(invocation.context, 2, 0);
    sif_ee::setGuestArgument(invocation.context, 3, 0);
    invocation.context.r[kRegSp] = GuestQuadword{};
    invocation.context.r[kRegRa] = GuestQuadword{};
    // The handler runs after this function has returned, so the copy must live until the
    // invocation completes. The runtime is captured as a pointer and has to outlive it.
    invocation.completion = [runtime, copy](R5900Context&, R5900Context&) { runtime->guestFree(copy); };
    scheduler->queueGuestInvocation(std::move(invocation));
  } catch (const std::exception&) {
    // With the queueing failed, the completion cannot be relied on to free the copy.
    runtime->guestFree(copy);
    return false;
  }
  return true;
}

// The DMA id counter under its own lock, then the command layer under its.
void saveSifCmdState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kSectionVersion);
  // Read before the command lock is taken, so the two locks are never held together.
  writer.writeValue(sif_ee::sifDmaIdCounter());
  SifCommandState& state = commandState();
  std::lock_guard<std::mutex> guard(state.mutex);
  writeRegisters(writer, state.registers);
  writeRegisters(writer, state.softwareRegisters);
  writer.writeCount(state.handlers.size());
  for (const auto& [id, entry] : state.handlers) {
    writer.writeValue(id);
    writer.writeValue(entry.handler);
    writer.writeValue(entry.data);
  }
  writer.writeValue(state.userCommandBuffer);
  writer.writeValue(state.systemCommandBuffer);
  writer.writeBool(state.initialised);
}

// The offset moves and the live state changes only after the whole section has been read; a failed
// load leaves both as they were.
bool loadSifCmdState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  uint32_t version = 0;
  uint32_t dmaId = 0;
  SifCommandFields section;
  if (!reader.readU32(version) || version != kSectionVersion || !reader.readU32(dmaId) ||
      !readCommandSection(reader, section)) {
    return false;
  }
  sif_ee::setSifDmaIdCounter(dmaId);
  SifCommandState& state = commandState();
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    // Assigns only the base part, replacing every field, preset registers included, with what was
    // saved.
    static_cast<SifCommandFields&>(state) = std::move(section);
  }
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
