/*
 * Creates and resets the guest's memories, stores hardware register words without side effects,
 * and tracks writes to guest code. initialize drops the old buffers, clears the state and
 * allocates anew, leaving no buffers behind if that fails. Raw register accesses use a flat array
 * with a written bit per word for the register window and a map for other addresses. The sync hook
 * is kept per host thread, outside the object.
 */
#include "runtime/ps2_memory.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

namespace {
struct ThreadSyncHook {
    PS2Memory* memory = nullptr;
    void* object = nullptr;
    ThreadSyncCallback callback = nullptr;
};
thread_local ThreadSyncHook t_syncHook;

// The width field counts 64-pixel units from bit 9: 640 / 64 = 10, and 10 << 9 = 0x1400. The
// display size is stored minus one in the upper word: 0x27F is 639 and 0x1BF is 447.
constexpr uint64_t kDisplayFrameBuffer = 0x1400;             // 640 pixels wide, base 0, PSMCT32
constexpr uint64_t kDisplayArea = 0x001BF27F00000000ull;      // 640 x 448 at 0,0
constexpr uint32_t kMaxCodeRegionSpan = 0x2000000;

std::unique_ptr<uint8_t[]> zeroedBuffer(size_t size) {
    return std::make_unique<uint8_t[]>(size);  // value-initialised: all zero
}

bool isRegisterWindowWord(uint32_t address) {
    // The unsigned subtraction checks both bounds at once: an address below the base wraps to a
    // huge offset and fails.
    return address - guest_map::kRegisterBase < guest_map::kRegisterWindowSize && (address & 3) == 0;
}

uint32_t registerIndex(uint32_t address) {
    return (address - guest_map::kRegisterBase) >> 2;
}
}  // namespace

PS2Memory::PS2Memory()
    : registers(kRegisterWordCount, 0), registerWritten(kRegisterWrittenWordCount, 0) {}

PS2Memory::~PS2Memory() {
    // The hook is thread-local, so only the destroying thread's own hook can be cleared here.
    if (t_syncHook.memory == this) t_syncHook = {};
    freeBuffers();
}

void PS2Memory::freeBuffers() {
    // The published pointer is withdrawn while the buffer still exists.
    unpublishScratchpad(scratchpadBuffer.get());
    rdramBuffer.reset();
    rdramBytes = 0;
    scratchpadBuffer.reset();
    iopRamBuffer.reset();
    gsLocalMemoryBuffer.reset();
    vu0MicroBuffer.reset();
    vu0DataBuffer.reset();
    vu1MicroBuffer.reset();
    vu1DataBuffer.reset();
}

bool PS2Memory::initialize(size_t rdramSize) {
    freeBuffers();
    dma.path3Activity = 0;
    dma.dmaStartCount = 0;
    dma.gifDmaChunkCount = 0;
    gsPrivilegedWriteCount = 0;
    vifRegisterWriteCount = 0;
    {
        // The flag mirrors whether the list is empty, so both change under one lock.
        std::lock_guard lock(interruptMutex);
        pendingDmacCauses.clear();
        interruptsPending.store(false, std::memory_order_release);
    }
    codeRegions.clear();
    path3Masked = 0;
    path2Remaining = 0;
    path2DirectHL = 0;
    dma.heldPath3Packets.clear();
    resetTimers();
    try {
        allocateBuffers(rdramSize);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error initializing PS2 memory: %s\n", error.what());
        // An allocation may fail halfway, so the buffers already made are released too.
        freeBuffers();
        return false;
    }
    vif0Registers = {};
    vif1Registers = {};
    reservedState.fill(0);
    return true;
}

void PS2Memory::allocateBuffers(size_t rdramSize) {
    rdramBuffer = zeroedBuffer(rdramSize);
    rdramBytes = rdramSize;
    scratchpadBuffer = zeroedBuffer(guest_map::kScratchpadSize);
    publishScratchpad(scratchpadBuffer.get());
    tlb.assign(kTlbEntryCount, TlbEntry{});
    iopRamBuffer = zeroedBuffer(kIopRamSize);
    registers.assign(kRegisterWordCount, 0);
    registerWritten.assign(kRegisterWrittenWordCount, 0);
    extraRegisters.clear();
    dma.dmaBufferPool.clear();
    resetGsPrivileged();
    gsLocalMemoryBuffer = zeroedBuffer(kGsLocalMemorySize);
    vu0MicroBuffer = zeroedBuffer(guest_map::kVu0MemorySize);
    vu0DataBuffer = zeroedBuffer(guest_map::kVu0MemorySize);
    vu1MicroBuffer = zeroedBuffer(guest_map::kVu1MemorySize);
    vu1DataBuffer = zeroedBuffer(guest_map::kVu1MemorySize);
    // The generations count on rather than restart, so a value remembered from before the reset no
    // longer matches.
    vu0MicroGeneration.fetch_add(1, std::memory_order_relaxed);
    vu1MicroGeneration.fetch_add(1, std::memory_order_relaxed);
}

void PS2Memory::resetGsPrivileged() {
    gsPrivileged = {};
    gsPrivileged.dispfb1 = kDisplayFrameBuffer;
    gsPrivileged.dispfb2 = kDisplayFrameBuffer;
    gsPrivileged.display1 = kDisplayArea;
    gsPrivileged.display2 = kDisplayArea;
}

uint32_t PS2Memory::readRegisterRaw(uint32_t address) const {
    if (isRegisterWindowWord(address) && registers.size() == kRegisterWordCount) {
        return registers[registerIndex(address)];
    }
    const auto found = extraRegisters.find(address);
    return found == extraRegisters.end() ? 0 : found->second;
}

void PS2Memory::writeRegisterRaw(uint32_t address, uint32_t value) {
    if (isRegisterWindowWord(address) && registers.size() == kRegisterWordCount) {
        const uint32_t index = registerIndex(address);
        registers[index] = value;
        // One element holds 64 marks: address 0x10000104 has index 65, which is bit 1 of element
        // 1.
        registerWritten[index >> 6] |= uint64_t{1} << (index & 63);
        return;
    }
    extraRegisters[address] = value;
}

bool PS2Memory::wasRegisterWritten(uint32_t address) const {
    if (isRegisterWindowWord(address) && registerWritten.size() == kRegisterWrittenWordCount) {
        const uint32_t index = registerIndex(address);
        return (registerWritten[index >> 6] >> (index & 63)) & 1;
    }
    // A stored zero counts as written. readRegisterRaw looks up with find, so reading never
    // creates an entry that would show up here.
    return extraRegisters.contains(address);
}

void PS2Memory::registerCodeRegion(uint32_t start, uint32_t end) {
    if (end <= start) {
        std::fprintf(stderr, "Ignoring invalid code region: start=0x%x end=0x%x\n", start, end);
        return;
    }
    if (end - start > kMaxCodeRegionSpan) {
        std::fprintf(stderr, "Ignoring oversized code region: start=0x%x end=0x%x\n", start, end);
        return;
    }
    // Registering the same range again keeps its marks; a range that merely overlaps gets its own
    // entry.
    const bool known = std::any_of(codeRegions.begin(), codeRegions.end(), [&](const CodeRegion& region) {
        return region.start == start && region.end == end;
    });
    if (known) return;
    // Both divisions round up: a 10-byte region has (10 + 3) / 4 = 3 words, and their marks take
    // one element.
    const uint64_t wordCount = (uint64_t{end} - start + 3) / 4;
    codeRegions.push_back(CodeRegion{start, end, std::vector<uint32_t>((wordCount + 31) / 32, 0), wordCount});
}

bool PS2Memory::isInCodeRegion(uint32_t address) const {
    return std::any_of(codeRegions.begin(), codeRegions.end(), [&](const CodeRegion& region) {
        return region.start <= address && address < region.end;
    });
}

void PS2Memory::markCodeWrites(uint32_t address, uint32_t size) {
    if (size == 0) return;
    // Summed in 64 bits, since 0x10 bytes at 0xFFFFFFF0 would otherwise end at 0 and overlap
    // nothing.
    const uint64_t writeEnd = uint64_t{address} + size;
    for (CodeRegion& region : codeRegions) {
        if (!(region.start < writeEnd && address < region.end)) continue;
        const uint64_t last = std::min<uint64_t>(region.end, writeEnd);
        for (uint64_t offset = std::max(address, region.start); offset < last; offset += 4) {
            // A 16-byte write 0x80 past the region start sets bits 32 to 35, the low four bits of
            // element 1.
            const uint64_t bit = (offset - region.start) / 4;
            if (bit < region.wordCount) region.writtenWords[bit / 32] |= 1u << (bit % 32);
        }
    }
}

void PS2Memory::setThreadSyncHook(PS2Memory* memory, void* object, ThreadSyncCallback callback) {
    t_syncHook = ThreadSyncHook{memory, object, callback};
}

void PS2Memory::callSyncHook(uint32_t phase) {
    // A thread whose hook names another memory, or none, passes through without a call.
    if (t_syncHook.memory == this && t_syncHook.callback != nullptr) {
        t_syncHook.callback(t_syncHook.object, phase);
    }
}
