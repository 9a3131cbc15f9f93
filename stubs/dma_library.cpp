/*
 * Implements the guest's DMA calls on top of the emulated channel registers. A send resolves the
 * channel, programs its registers, runs the engine, records one owed busy answer and then raises
 * the interrupts; a later sync uses up that answer before it looks at the register. The
 * environment and the owed answers are process-wide, each under its own mutex, and the two mutexes
 * are never held together. Both can be written to a save state and restored from it.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/calls/ps2_syscalls.h"
#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"

// The DMA library: sends program the channel registers and let the runtime's
// DMA engine run the transfer to its end at once. Since the transfer is over
// before the send returns, the next poll of the channel answers busy once so
// that send-then-poll loops see the usual busy answer before the idle one.
namespace ps2_stubs {
namespace {

// The index is the channel number the guest uses and, for the first three, also the interrupt
// cause raised after a send, so the order must not change.
constexpr std::array<uint32_t, 10> dmaChannelTable = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                                                      0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};

constexpr uint32_t kChcr = 0x00;
constexpr uint32_t kMadr = 0x10;
constexpr uint32_t kQwc = 0x20;
constexpr uint32_t kTadr = 0x30;
// The engine clears this bit when a transfer ends; while it is set the channel counts as busy.
constexpr uint32_t kChcrStart = 0x100;
constexpr uint32_t kChcrTagTransfer = 0x40;

constexpr uint32_t kDCtrl = 0x1000E000;
constexpr uint32_t kDPcr = 0x1000E020;
constexpr uint32_t kDSqwc = 0x1000E030;
constexpr uint32_t kDRbsr = 0x1000E040;
constexpr uint32_t kDRbor = 0x1000E050;
constexpr uint32_t kDStadr = 0x1000E060;

// A restore refuses any other version, so a change of the saved layout needs a new number.
constexpr uint32_t kStateVersion = 1;
// Bounds how many entries a restore will read. Sends alone create at most ten, one per channel.
constexpr uint32_t kMaxPendingEntries = 256;

// This is the guest's own record layout, copied to and from guest memory byte for byte, so the
// field order and sizes are fixed: four bytes, then four words.
struct DmaStubEnv {
  uint8_t stallSource;
  uint8_t stallDrain;
  uint8_t mfifoDrain;
  uint8_t releaseCycle;
  uint32_t pcr;
  uint32_t sqwc;
  uint32_t rbor;
  uint32_t rbsr;
};
static_assert(sizeof(DmaStubEnv) == 20);

std::mutex environmentMutex;
DmaStubEnv dmaEnvironment{};

std::mutex pendingSyncMutex;
// Channel base to the number of busy answers still owed to polls.
std::unordered_map<uint32_t, uint32_t> dmaPendingSyncs;

bool isDmaChannelBase(uint32_t value) {
  for (uint32_t base : dmaChannelTable) {
    if (base == value) return true;
  }
  return false;
}

// A channel named by its base, its number, one of its registers, or a record
// whose first or second word holds the base.
uint32_t resolveDmaChannel(uint8_t* rdram, uint32_t value) {
  // The cheap exact matches come first, so 0 to 9 are channel numbers and never guest addresses.
  // Clearing the low byte turns a register such as 0x10009020 into its base 0x10009000.
  if (isDmaChannelBase(value)) return value;
  if (value < dmaChannelTable.size()) return dmaChannelTable[value];
  if (isDmaChannelBase(value & ~0xFFu)) return value & ~0xFFu;
  // What is left can only be a record, which must lie in reachable guest memory. A result of 0
  // means no channel.
  if (translateGuestAddress(rdram, value).host == nullptr) return 0;
  uint32_t word = 0;
  if (tryReadGuestU32Direct(rdram, value, word) && isDmaChannelBase(word)) return word;
  if (tryReadGuestU32Direct(rdram, value + 4, word) && isDmaChannelBase(word)) return word;
  return 0;
}

// Channel numbers of the environment to the 2-bit D_CTRL codes.
uint32_t stallSourceCode(uint8_t channel) {
  // A channel without a code here, such as 4, still passes validation and gives 0, the same as no
  // stall source.
  switch (channel) {
    case 5: return 1;
    case 8: return 2;
    case 3: return 3;
    default: return 0;
  }
}

uint32_t stallDrainCode(uint8_t channel) {
  switch (channel) {
    case 1: return 1;
    case 2: return 2;
    case 6: return 3;
    default: return 0;
  }
}

uint32_t mfifoDrainCode(uint8_t channel) {
  switch (channel) {
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}

// 0 when the record is good, else the code of its first bad field.
int32_t validateEnvironment(const DmaStubEnv& env) {
  // Fields are checked in order and the first bad one decides: a stall source of 10 with a release
  // cycle of 7 gives -1.
  if (env.stallSource > 9) return -1;
  if (env.stallDrain > 9) return -2;
  if (env.mfifoDrain > 9) return -3;
  if (env.releaseCycle > 6) return -4;
  return 0;
}

uint32_t controlWithEnvironment(uint32_t control, const DmaStubEnv& env) {
  // Clears bits 2 to 7, the three fields set next. MFIFO drain 1, stall source 5 and stall drain 2
  // give 0x08, 0x10 and 0x80, together 0x98.
  control &= ~0xFCu;
  control |= mfifoDrainCode(env.mfifoDrain) << 2 | stallSourceCode(env.stallSource) << 4 |
             stallDrainCode(env.stallDrain) << 6;
  // A release cycle of 0 clears the enable in bit 1 and leaves bits 8 to 10 alone. Values 1 to 6
  // set it and store one less: 3 puts 2 in that field, or 0x200.
  if (env.releaseCycle == 0) return control & ~0x2u;
  return (control & ~0x700u) | 0x2u | static_cast<uint32_t>(env.releaseCycle - 1) << 8;
}

// The address as the DMA registers take it: only the bit-31 form of a
// scratchpad address is kept as such.
uint32_t dmaRegisterAddress(uint32_t address) {
  const uint32_t withoutBit31 = address & 0x7FFFFFFFu;
  // The subtraction is unsigned, so an address below the scratchpad wraps to a huge value and one
  // comparison checks both ends.
  if ((address & 0x80000000u) != 0 && withoutBit31 - guest_map::kScratchpadBase < guest_map::kScratchpadSize) {
    return withoutBit31;
  }
  // Keeps the low 29 bits, so 0x20100000 and 0x80100000 both become 0x00100000.
  return address & 0x1FFFFFFFu;
}

uint32_t normalModeQwc(uint32_t size) {
  // Up to 0xFFFF the size is already a quadword count. A larger one is taken as bytes and rounded
  // up: 0x10000 becomes 0x1000 quadwords. The 64-bit sum cannot wrap, and the result is capped at
  // what QWC can hold.
  if (size <= 0xFFFF) return size;
  const uint64_t quadwords = (static_cast<uint64_t>(size) + 15) >> 4;
  return quadwords > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(quadwords);
}

// Shared by both sends. Everything that can fail is checked before the first register write, so -1
// means that nothing was started.
int32_t startDmaTransfer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool normalMode) {
  if (runtime == nullptr) return -1;
  const uint32_t channel = resolveDmaChannel(rdram, argU32(ctx, 0));
  if (channel == 0) return -1;
  PS2Memory& memory = runtime->memory;
  const uint32_t address = dmaRegisterAddress(argU32(ctx, 1));
  // The send rebuilds CHCR from a constant, so this bit has to be carried over from the current
  // value.
  const uint32_t tagTransfer = memory.readHardwareRegister(channel + kChcr) & kChcrTagTransfer;
  const uint32_t qwc = normalMode ? normalModeQwc(argU32(ctx, 2)) : 0;
  const uint32_t madr = normalMode ? address : 0;
  const uint32_t chcr = (normalMode ? 0x181u : 0x185u) | tagTransfer;
  memory.writeHardwareRegister(channel + kQwc, qwc);
  memory.writeHardwareRegister(channel + kMadr, madr);
  memory.writeHardwareRegister(channel + kTadr, address);
  // CHCR goes last because it carries the start bit; the count and addresses must be in place by
  // then.
  memory.writeHardwareRegister(channel + kChcr, chcr);
  memory.processPendingDma();
  std::vector<uint32_t> causes = memory.takePendingInterrupts();
  // When the engine reported no cause but the channel has stopped, the channel's own cause is
  // added so the guest still gets its interrupt. This covers channels 0 to 2 only: base 0x1000A000
  // adds cause 2.
  if (causes.empty() && (memory.readHardwareRegister(channel + kChcr) & kChcrStart) == 0) {
    for (uint32_t own = 0; own < 3; ++own) {
      if (dmaChannelTable[own] == channel) causes.push_back(own);
    }
  }
  {
    // The lock ends with this block, before interrupts are raised: the mutex is not recursive, so
    // a sync or send reached from there on this thread would block on it.
    std::lock_guard<std::mutex> lock(pendingSyncMutex);
    // Set rather than added to, so two sends without a sync between them owe one busy answer, not
    // two.
    dmaPendingSyncs[channel] = 1;
  }
  for (uint32_t cause : causes) runtime->raiseDmacInterrupt(cause);
  return 0;
}

int32_t syncDmaChannel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime == nullptr) return -1;
  const uint32_t channel = resolveDmaChannel(rdram, argU32(ctx, 0));
  if (channel == 0) return -1;
  const bool poll = argU32(ctx, 1) != 0;
  bool owed = false;
  {
    std::lock_guard<std::mutex> lock(pendingSyncMutex);
    auto entry = dmaPendingSyncs.find(channel);
    if (entry != dmaPendingSyncs.end() && entry->second != 0) {
      owed = true;
      // A sync that is not a poll settles the whole debt; a poll uses up one answer and drops the
      // entry at zero.
      if (!poll || --entry->second == 0) dmaPendingSyncs.erase(entry);
    }
  }
  const uint32_t chcr = runtime->memory.readHardwareRegister(channel + kChcr);
  // An owed answer wins over the register, which already shows the channel idle. With nothing
  // owed, a poll reports the real start bit.
  if (owed) return poll ? 1 : 0;
  return (chcr & kChcrStart) != 0 && poll ? 1 : 0;
}

// Appends the value's bytes as they lie in host memory, which PayloadReader::readU32 copies back
// the same way.
void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Bounded little-endian reads over a payload.
struct PayloadReader {
  const uint8_t* data;
  size_t size;
  size_t position;

  bool readU32(uint32_t& out) {
    // position must not exceed size, or this unsigned subtraction would wrap; restoreDmaStubState
    // checks that before making the reader. A failed read moves nothing.
    if (size - position < 4) return false;
    std::memcpy(&out, data + position, 4);
    position += 4;
    return true;
  }
  bool readBytes(uint8_t* out, size_t length) {
    if (size - position < length) return false;
    std::memcpy(out, data + position, length);
    position += length;
    return true;
  }
};

}  // namespace

void sceDmaGetChan(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultU32(ctx, resolveDmaChannel(rdram, argU32(ctx, 0)));
}

void sceDmaGetEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t out = argU32(ctx, 0);
  // If the guest range cannot be reached the copy is skipped, yet the address is still returned.
  if (uint8_t* host = guestBytes(rdram, out, sizeof(DmaStubEnv))) {
    std::lock_guard<std::mutex> lock(environmentMutex);
    std::memcpy(host, &dmaEnvironment, sizeof(DmaStubEnv));
  }
  setResultU32(ctx, out);
}

void sceDmaPutEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint8_t* host = guestBytes(rdram, argU32(ctx, 0), sizeof(DmaStubEnv));
  if (host == nullptr || runtime == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  DmaStubEnv env{};
  // Validation and register writes use this host copy, so the values applied are the very ones
  // that were checked.
  std::memcpy(&env, host, sizeof(env));
  if (const int32_t error = validateEnvironment(env); error != 0) {
    setResultS32(ctx, error);
    return;
  }
  PS2Memory& memory = runtime->memory;
  // D_CTRL is changed in place, which keeps bits outside the environment's fields, such as bit 0
  // set by sceDmaReset.
  memory.writeHardwareRegister(kDCtrl, controlWithEnvironment(memory.readHardwareRegister(kDCtrl), env));
  memory.writeHardwareRegister(kDPcr, env.pcr);
  memory.writeHardwareRegister(kDSqwc, env.sqwc);
  memory.writeHardwareRegister(kDRbor, env.rbor);
  memory.writeHardwareRegister(kDRbsr, env.rbsr);
  {
    std::lock_guard<std::mutex> lock(environmentMutex);
    dmaEnvironment = env;
  }
  setResultS32(ctx, 0);
}

void sceDmaReset(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime != nullptr) {
    PS2Memory& memory = runtime->memory;
    for (uint32_t address : {kDCtrl, kDPcr, kDSqwc, kDRbor, kDRbsr, kDStadr}) memory.writeHardwareRegister(address, 0);
    // Comes after the loop, which has just zeroed the same register.
    memory.writeHardwareRegister(kDCtrl, 1);
  }
  {
    std::lock_guard<std::mutex> lock(environmentMutex);
    dmaEnvironment = DmaStubEnv{};
  }
  setResultS32(ctx, 0);
}

void sceDmaSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultS32(ctx, startDmaTransfer(rdram, ctx, runtime, false));
}

void sceDmaSendN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultS32(ctx, startDmaTransfer(rdram, ctx, runtime, true));
}

void sceDmaSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultS32(ctx, syncDmaChannel(rdram, ctx, runtime));
}

// Layout: version, four bytes, four words, entry count, then a channel and count pair per entry.
// restoreDmaStubState must read in this order.
void saveDmaStubState(std::vector<uint8_t>& out) {
  DmaStubEnv env{};
  {
    std::lock_guard<std::mutex> lock(environmentMutex);
    env = dmaEnvironment;
  }
  appendU32(out, kStateVersion);
  out.insert(out.end(), {env.stallSource, env.stallDrain, env.mfifoDrain, env.releaseCycle});
  for (uint32_t value : {env.pcr, env.sqwc, env.rbor, env.rbsr}) appendU32(out, value);
  // Held from the size to the last entry, so the written count matches the entries that follow it.
  std::lock_guard<std::mutex> lock(pendingSyncMutex);
  appendU32(out, static_cast<uint32_t>(dmaPendingSyncs.size()));
  for (const auto& [channel, count] : dmaPendingSyncs) {
    appendU32(out, channel);
    appendU32(out, count);
  }
}

bool restoreDmaStubState(const uint8_t* data, size_t size, size_t& offset) {
  // An offset equal to size passes here and then fails at the version read.
  if (offset > size || (data == nullptr && size != 0)) return false;
  PayloadReader reader{data, size, offset};
  uint32_t version = 0;
  DmaStubEnv env{};
  uint8_t head[4] = {};
  if (!reader.readU32(version) || version != kStateVersion || !reader.readBytes(head, sizeof(head))) return false;
  env.stallSource = head[0];
  env.stallDrain = head[1];
  env.mfifoDrain = head[2];
  env.releaseCycle = head[3];
  uint32_t count = 0;
  if (!reader.readU32(env.pcr) || !reader.readU32(env.sqwc) || !reader.readU32(env.rbor) ||
      !reader.readU32(env.rbsr) || !reader.readU32(count) || count > kMaxPendingEntries) {
    return false;
  }
  // Entries go into a local map first. Live state changes only after the whole payload has been
  // read, so a false result leaves the environment, the owed answers and offset as they were.
  std::unordered_map<uint32_t, uint32_t> pending;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t channel = 0;
    uint32_t owed = 0;
    if (!reader.readU32(channel) || !reader.readU32(owed)) return false;
    // If a channel appears twice, emplace keeps the first entry.
    pending.emplace(channel, owed);
  }
  {
    std::lock_guard<std::mutex> lock(environmentMutex);
    dmaEnvironment = env;
  }
  {
    std::lock_guard<std::mutex> lock(pendingSyncMutex);
    dmaPendingSyncs = std::move(pending);
  }
  // Moves the caller's offset just past the bytes used, so that the next section can be read from
  // there.
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
