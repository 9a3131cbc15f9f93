#pragma once
// Guest memory and the EE-side hardware: main RAM, scratchpad, IOP RAM, GS
// local memory, VU memories, the hardware register file with its side
// effects, the GS privileged registers, the TLB and the EE timers.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/guest_address_map.h"
#include "gs/gs_privileged_regs.h"
#include "kernel/r5900_context.h"
#include "runtime/dma_state.h"
#include "runtime/ee_timers.h"
#include "runtime/memory_vu_port.h"
#include "vu/vif_registers.h"
#include "vu/vif_unit.h"

struct TlbEntry {
    uint32_t vpn;       // virtual page address, low 12 bits zero
    uint32_t pfn;       // 20-bit page frame number
    uint32_t pageMask;  // bits 13-24 only
    uint8_t valid;
};

// A guest code range with one write mark per word.
struct CodeRegion {
    uint32_t start;
    uint32_t end;  // one past the last address
    std::vector<uint32_t> writtenWords;
    uint64_t wordCount;
};

struct MemorySideFlags {
    uint8_t gifFifoPending;   // the last DMA run set the GIF FIFO count bits
    uint8_t timerEnableMask;  // bit i: timer i counts
};

// Phase 0: bring EE time up to date before a timer access; phase 1: the
// timing state changed, plan the next event again.
using ThreadSyncCallback = void (*)(void* object, uint32_t phase);

class PS2Memory {
public:
    static constexpr size_t kDefaultRdramSize = guest_map::kMainRamSize;
    static constexpr size_t kIopRamSize = 0x200000;
    static constexpr size_t kGsLocalMemorySize = 0x400000;
    static constexpr uint32_t kTlbEntryCount = 48;
    static constexpr uint32_t kRegisterWordCount = 0x4000;
    static constexpr uint32_t kRegisterWrittenWordCount = 256;
    static constexpr size_t kReservedStateSize = 280;

    PS2Memory();
    ~PS2Memory();
    PS2Memory(const PS2Memory&) = delete;
    PS2Memory& operator=(const PS2Memory&) = delete;

    // (Re)creates every buffer and resets all state; false when allocation failed.
    bool initialize(size_t rdramSize = kDefaultRdramSize);

    uint8_t* rdram() const { return rdramBuffer.get(); }
    size_t rdramSize() const { return rdramBytes; }
    uint8_t* scratchpad() const { return scratchpadBuffer.get(); }
    uint8_t* iopRam() const { return iopRamBuffer.get(); }
    uint8_t* gsLocalMemory() const { return gsLocalMemoryBuffer.get(); }
    uint8_t* vu0Micro() const { return vu0MicroBuffer.get(); }
    uint8_t* vu0Data() const { return vu0DataBuffer.get(); }
    uint8_t* vu1Micro() const { return vu1MicroBuffer.get(); }
    uint8_t* vu1Data() const { return vu1DataBuffer.get(); }

    // Guest accessors. False means an address error (misalignment or TLB miss);
    // addresses without storage read 0 and drop writes. 128-bit accesses ignore
    // the low 4 address bits, as LQ and SQ do.
    bool read8(uint32_t address, uint8_t& value);
    bool read16(uint32_t address, uint16_t& value);
    bool read32(uint32_t address, uint32_t& value);
    bool read64(uint32_t address, uint64_t& value);
    bool read128(uint32_t address, GuestQuadword& value);
    bool write8(uint32_t address, uint8_t value);
    bool write16(uint32_t address, uint16_t value);
    bool write32(uint32_t address, uint32_t value);
    bool write64(uint32_t address, uint64_t value);
    bool write128(uint32_t address, const GuestQuadword& value);

    // The same, throwing std::runtime_error on failure.
    uint8_t read8OrThrow(uint32_t address);
    void write8OrThrow(uint32_t address, uint8_t value);
    void write32OrThrow(uint32_t address, uint32_t value);
    void write128OrThrow(uint32_t address, const GuestQuadword& value);

    // Folding, then the TLB for 0xC0000000 and above. Scratchpad addresses give
    // the scratchpad offset: test isScratchpadAddress to know which buffer.
    bool translateAddress(uint32_t address, uint32_t& physical) const;
    uint32_t translateAddressOrThrow(uint32_t address) const;

    int32_t probeTlb(uint32_t address) const;
    bool getTlbEntry(uint32_t index, uint32_t& vpn, uint32_t& pfn, uint32_t& pageMask, bool& valid) const;
    bool setTlbEntry(uint32_t index, uint32_t vpn, uint32_t pfn, uint32_t pageMask, bool valid);

    // Register window 0x10000000-0x1000FFFF and the GS privileged window, with side effects.
    uint32_t readHardwareRegister(uint32_t address);
    void writeHardwareRegister(uint32_t address, uint32_t value);
    // Stored words without side effects.
    uint32_t readRegisterRaw(uint32_t address) const;
    void writeRegisterRaw(uint32_t address, uint32_t value);
    bool wasRegisterWritten(uint32_t address) const;

    // INTC_STAT bit `cause` (causes above 31 are ignored).
    void raiseInterrupt(uint32_t cause);
    void queueDmacInterrupt(uint32_t channel);
    std::vector<uint32_t> takePendingInterrupts();

    // EE cycles charged by the scheduler; returns the mask of timers that fired.
    uint32_t advanceTimers(uint64_t cycles);
    uint64_t cyclesUntilNextTimerEvent() const;
    void resetTimers();

    void registerCodeRegion(uint32_t start, uint32_t end);
    bool isInCodeRegion(uint32_t address) const;
    void markCodeWrites(uint32_t address, uint32_t size);

    // One {memory, object, callback} per host thread; nulls clear it.
    static void setThreadSyncHook(PS2Memory* memory, void* object, ThreadSyncCallback callback);

    // ---- State (the save-state payload reads and writes it) ----
    uint64_t gsPrivilegedWriteCount = 0;
    uint64_t vifRegisterWriteCount = 0;
    std::atomic<uint64_t> vu0MicroGeneration{0};
    std::atomic<uint64_t> vu1MicroGeneration{0};
    std::vector<uint32_t> registers;        // 0x4000 words for 0x10000000-0x1000FFFF
    std::vector<uint64_t> registerWritten;  // one bit per register word
    std::unordered_map<uint32_t, uint32_t> extraRegisters;
    GSPrivilegedRegs gsPrivileged{};  // the GS front end holds a pointer to it
    VifRegisters vif0Registers{};
    VifRegisters vif1Registers{};
    std::array<uint8_t, kReservedStateSize> reservedState{};
    std::vector<TlbEntry> tlb;
    std::mutex interruptMutex;
    std::vector<uint32_t> pendingDmacCauses;  // guarded by interruptMutex
    std::vector<CodeRegion> codeRegions;
    std::array<EeTimer, ee_timer::kTimerCount> timers{};
    std::atomic<bool> interruptsPending{false};  // fast emptiness test of pendingDmacCauses
    MemorySideFlags sideFlags{};

    // VIF1 state that the register side touches.
    uint8_t path3Masked = 0;
    int32_t path2Remaining = 0;
    uint8_t path2DirectHL = 0;
    std::vector<uint8_t> path2Staging;  // reused for DIRECT image continuations; only grows

    // Start and continue of VU1 micro programs for MSCAL/MSCALF and MSCNT; empty
    // until the vector units are installed.
    std::function<void(uint32_t startAddress, uint32_t top, uint32_t itop)> vuStartCallback;
    std::function<void(uint32_t top, uint32_t itop)> vuContinueCallback;
    // What the vector units are bound to for their runs.
    MemoryVuPort vuPort{*this};

    // ---- DMA controller, GIF paths and VIF entry points ----
    // A channel start, run to completion inside the guest's CHCR write (the
    // CHCR word is already stored).
    void startDma(uint32_t chcrAddress, uint32_t chcrValue);
    // True when it handled a start of a scratchpad channel.
    bool runScratchpadDma(uint32_t base, uint32_t chcrValue);
    // Runs every queued GIF, VIF0 and VIF1 transfer and completes their channels.
    void processPendingDma();
    // One GIF packet of PATH1, 2 or 3; PATH3 is held while masked.
    void submitGifPacket(uint32_t path, const uint8_t* data, uint32_t size, bool drain, bool directHL);
    // Releases the held PATH3 packets unless PATH3 is still masked.
    void flushQueuedPath3(bool drain);

    // VIF codes and data for the VIF units; the Dma forms take a main-RAM range.
    void processVif0Packet(const uint8_t* data, uint32_t size);
    void processVif1Packet(const uint8_t* data, uint32_t size);
    void processVif0Dma(uint32_t offset, uint32_t size);
    void processVif1Dma(uint32_t offset, uint32_t size);

    // The "MEM0" save-state payload. A load checks the whole payload before it
    // changes anything; false leaves memory and offset as they were.
    void saveState(std::vector<uint8_t>& out);
    bool loadState(const uint8_t* data, size_t size, size_t& offset);

    DmaControllerState dma;
    VifUnit vif0Unit{0};
    VifUnit vif1Unit{1};

private:
    struct ChainStart;
    void runChainDma(uint32_t base, uint32_t channel, uint32_t chcrValue);
    void deliverGathered(const ChainStart& start, const uint8_t* data, uint32_t size, uint32_t chcr);
    void finishStart(uint32_t channel, bool queued);
    void completeDmaChannel(uint32_t channel);
    void completeEmptyDmaStart(uint32_t channel);
    std::vector<PendingDmaTransfer>& queueFor(uint32_t channel);
    void sendGifDmaChunk(const uint8_t* data, uint32_t size);
    void sendToGifSide(uint32_t path, const uint8_t* data, uint32_t size, bool directHL);
    void runPendingGifQueue(std::vector<PendingDmaTransfer>& queue);
    void runPendingVifQueue(std::vector<PendingDmaTransfer>& queue, uint32_t channel);
    void recycleDmaBuffer(std::vector<uint8_t>&& buffer);
    std::vector<uint8_t> takeDmaBuffer();
    void logVif1ChainHead(uint32_t tadr);

private:
    void freeBuffers();
    void allocateBuffers(size_t rdramSize);
    void resetGsPrivileged();
    void callSyncHook(uint32_t phase);

    template <typename T>
    bool readValue(uint32_t address, T& value);
    template <typename T>
    bool writeValue(uint32_t address, T value);
    uint8_t* scratchpadStorage(uint32_t address) const;
    uint8_t* plainStorage(uint32_t physical, uint32_t width) const;
    void notePlainWrite(uint32_t address, uint32_t physical, uint32_t width);

    uint64_t readGsPrivileged(uint32_t address, uint32_t width) const;
    void writeGsPrivileged(uint32_t address, uint64_t value, uint32_t width);

    bool isTimerRegister(uint32_t address) const;
    uint32_t readTimerRegister(uint32_t address);
    void writeTimerRegister(uint32_t address, uint32_t value);
    uint32_t readRegisterWithEffects(uint32_t address);
    void applyRegisterWrite(uint32_t address, uint32_t value);
    void writeVif1Register(uint32_t address, uint32_t value);
    void writeInterruptStatus(uint32_t value);
    void writeDmaStatus(uint32_t value);

    std::unique_ptr<uint8_t[]> rdramBuffer;
    size_t rdramBytes = 0;
    std::unique_ptr<uint8_t[]> scratchpadBuffer;
    std::unique_ptr<uint8_t[]> iopRamBuffer;
    std::unique_ptr<uint8_t[]> gsLocalMemoryBuffer;
    std::unique_ptr<uint8_t[]> vu0MicroBuffer;
    std::unique_ptr<uint8_t[]> vu0DataBuffer;
    std::unique_ptr<uint8_t[]> vu1MicroBuffer;
    std::unique_ptr<uint8_t[]> vu1DataBuffer;
};
