// INTC_STAT, the DMAC status word and the list of DMA channels whose
// completion interrupt is waiting for the EE kernel.

#include <atomic>
#include <cstdio>

#include "common/env_flags.h"
#include "runtime/ps2_memory.h"

namespace {
constexpr uint32_t kIntcStatus = 0x1000F000;
constexpr uint32_t kDmaStatus = 0x1000E010;
constexpr uint64_t kLoggedEventLimit = 32;

bool verboseLogsEnabled() {
    // Read once on first use; later changes to the environment have no effect.
    static const bool enabled = envFlag("VORLANE_VERBOSE_LOGS");
    return enabled;
}

std::atomic<uint64_t> g_loggedStatusWrites{0};
std::atomic<uint64_t> g_loggedRaises{0};

// The number of this event when it is among the first ones logged, else 0.
uint64_t nextLoggedEvent(std::atomic<uint64_t>& counter) {
    if (!verboseLogsEnabled()) return 0;
    // The counter keeps running past the limit, but the 33rd event and later ones answer 0. With
    // logging off nothing is counted.
    const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return n <= kLoggedEventLimit ? n : 0;
}
}  // namespace

void PS2Memory::writeInterruptStatus(uint32_t value) {
    const uint32_t before = readRegisterRaw(kIntcStatus);
    // Writing a 1 clears that bit: 0x0C with a write of 0x04 leaves 0x08.
    const uint32_t after = before & ~value;
    writeRegisterRaw(kIntcStatus, after);
    if (const uint64_t n = nextLoggedEvent(g_loggedStatusWrites)) {
        std::fprintf(stderr, "[vorlane:intc-w1c] n=%llu write=0x%08x before=0x%08x after=0x%08x\n",
                     static_cast<unsigned long long>(n), value, before, after);
        std::fflush(stderr);
    }
}

void PS2Memory::raiseInterrupt(uint32_t cause) {
    // Shifting a 32-bit one by more than 31 is undefined, so such causes are ignored.
    if (cause > 31) return;
    const uint32_t before = readRegisterRaw(kIntcStatus);
    const uint32_t after = before | (1u << cause);
    writeRegisterRaw(kIntcStatus, after);
    if (const uint64_t n = nextLoggedEvent(g_loggedRaises)) {
        std::fprintf(stderr, "[vorlane:intc-raise] n=%llu cause=%u before=0x%08x after=0x%08x\n",
                     static_cast<unsigned long long>(n), cause, before, after);
        std::fflush(stderr);
    }
}

// Status bits 0 to 9 clear on a written 1, mask bits 16 to 25 toggle on one, and bit 31 is
// recomputed from their overlap. An old value of 0x00000002 and a write of 0x00020000 keep the
// status, set the mask and store 0x80020002.
void PS2Memory::writeDmaStatus(uint32_t value) {
    const uint32_t old = readRegisterRaw(kDmaStatus);
    const uint32_t status = old & ~value & 0x3FFu;                     // write 1 to clear
    const uint32_t mask = (((old ^ value) >> 16) & 0x3FFu) << 16;     // write 1 to toggle
    // Bits outside both fields ignore the write; bit 31 is left out because pending rebuilds it.
    const uint32_t kept = old & 0x7C00FC00u;
    const uint32_t pending = (status & (mask >> 16)) != 0 ? 0x80000000u : 0u;
    writeRegisterRaw(kDmaStatus, status | mask | kept | pending);
}

void PS2Memory::queueDmacInterrupt(uint32_t channel) {
    std::lock_guard lock(interruptMutex);
    // A channel queued twice is delivered twice.
    pendingDmacCauses.push_back(channel);
    interruptsPending.store(true, std::memory_order_release);
}

std::vector<uint32_t> PS2Memory::takePendingInterrupts() {
    // The flag lets the empty case skip the mutex.
    if (!interruptsPending.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(interruptMutex);
    std::vector<uint32_t> taken = std::move(pendingDmacCauses);
    // A moved-from vector has unspecified contents, so it is emptied explicitly. List and flag
    // change under one lock, so a channel queued meanwhile cannot lose its flag.
    pendingDmacCauses.clear();
    interruptsPending.store(false, std::memory_order_release);
    return taken;
}
