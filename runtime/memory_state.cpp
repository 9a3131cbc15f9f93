// The "MEM0" save-state payload of guest memory. One field list drives both
// the writer and the reader, so the two cannot drift apart; a load parses and
// checks everything before it touches live state.

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "runtime/ps2_memory.h"

namespace {

// A load accepts exactly this number, so a change to the order, type or count of the saved fields
// needs a new one.
constexpr uint32_t kPayloadVersion = 1;
// The limits below bound counts read from a payload before anything is resized, so a damaged count
// cannot ask for an unbounded allocation. Saving does not apply them.
constexpr size_t kMaxExtraRegisters = 0x10000;
constexpr size_t kMaxTlbEntries = 256;
constexpr size_t kMaxListEntries = 4096;
constexpr size_t kMaxHeldPacketBytes = 0x1000000;
constexpr size_t kMaxQueuedDataBytes = 0x2000000;
constexpr uint32_t kMaxNormalQwc = 0xFFFF;
// One word per 4 bytes of the largest span: 0x2000000 / 4 = 0x800000.
constexpr uint32_t kMaxCodeRegionWords = 0x800000;
constexpr uint32_t kMaxCodeRegionSpan = 0x2000000;
constexpr uint32_t kIopRamSize = 0x200000;

constexpr uint32_t kMainRamBlock = 0x2000000;
constexpr uint32_t kScratchpadBlock = 0x4000;
constexpr uint32_t kGsLocalMemoryBlock = 0x400000;
constexpr uint32_t kVu0MicroBlock = 0x1000;
constexpr uint32_t kVu0DataBlock = 0x1000;
constexpr uint32_t kVu1MicroBlock = 0x4000;
constexpr uint32_t kVu1DataBlock = 0x4000;
// IOP RAM is left out because it is optional; loadState adds its size from the payload.
constexpr uint64_t kFixedBlocksSize = uint64_t{kMainRamBlock} + kScratchpadBlock + kGsLocalMemoryBlock +
                                      kVu0MicroBlock + kVu0DataBlock + kVu1MicroBlock + kVu1DataBlock;
// Pins the total, so an edit to one block constant fails to compile instead of silently changing
// the format.
static_assert(kFixedBlocksSize == 37'806'080);

struct SavedCodeRegion {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t wordCount = 0;
    std::vector<uint8_t> marks;  // bit i in byte i / 8
};

// Everything of the payload before the memory blocks.
struct MemoryStateImage {
    // Saving writes this default; loading overwrites it and isConsistentImage compares.
    uint32_t version = kPayloadVersion;
    uint8_t path3Activity = 0;
    uint8_t path3Masked = 0;
    int32_t path2Remaining = 0;
    uint8_t path2DirectHL = 0;
    uint8_t gifFifoPending = 0;
    uint64_t dmaStartCount = 0;
    uint64_t gifDmaChunkCount = 0;
    uint64_t gsPrivilegedWriteCount = 0;
    uint64_t vifRegisterWriteCount = 0;
    std::array<EeTimer, ee_timer::kTimerCount> timers{};
    GSPrivilegedRegs gsPrivileged{};
    VifRegisters vif0{};
    VifRegisters vif1{};
    std::array<uint8_t, PS2Memory::kReservedStateSize> reservedState{};
    std::vector<uint32_t> registers;
    std::vector<uint64_t> registerWritten;
    std::vector<std::pair<uint32_t, uint32_t>> extraRegisters;
    std::vector<TlbEntry> tlb;
    std::vector<std::vector<uint8_t>> heldPath3Packets;
    std::vector<PendingDmaTransfer> gifQueue;
    std::vector<PendingDmaTransfer> vif0Queue;
    std::vector<PendingDmaTransfer> vif1Queue;
    std::vector<uint32_t> dmacCauses;
    uint8_t interruptsPending = 0;
    std::vector<SavedCodeRegion> codeRegions;
    uint32_t iopRamSize = 0;
};

// Has the same member functions as LoadArchive so that the transfer templates accept either. Each
// pair must agree on its bytes: what one writes, the other has to consume. The members return
// true, which lets the && chains run to their end.
class SaveArchive {
public:
    explicit SaveArchive(std::vector<uint8_t>& out) : writer(out) {}

    template <typename T>
    bool value(T& field) {
        writer.writeValue(field);
        return true;
    }
    // The maximum is unused when saving. The plain 32-bit value written here is read back by
    // readCount, so both must keep the same encoding.
    bool boundedValue(uint32_t& field, size_t) { return value(field); }
    bool flag(uint8_t& field) {
        writer.writeBool(field != 0);
        return true;
    }
    bool bytes(uint8_t* data, size_t count) {
        writer.writeBytes(data, count);
        return true;
    }
    bool byteVector(std::vector<uint8_t>& bytes, size_t) {
        writer.writeByteVector(bytes);
        return true;
    }
    template <typename T, typename Element>
    bool list(std::vector<T>& items, size_t, Element&& element) {
        writer.writeCount(items.size());
        for (T& item : items) {
            element(*this, item);
        }
        return true;
    }
    // saveCodeRegion has already sized the marks, so only loading has work to do here.
    bool resizeMarks(std::vector<uint8_t>&, size_t) { return true; }

private:
    StateWriter writer;
};

// Holds the caller's reader by reference, so after the parse loadState finds the start of the
// memory blocks in its position. A false result from a member ends the transfer.
class LoadArchive {
public:
    explicit LoadArchive(StateReader& reader) : reader(reader) {}

    template <typename T>
    bool value(T& field) {
        return reader.readValue(field);
    }
    bool boundedValue(uint32_t& field, size_t maximum) { return reader.readCount(field, maximum); }
    bool flag(uint8_t& field) {
        bool set = false;
        if (!reader.readBool(set)) {
            return false;
        }
        field = set ? 1 : 0;
        return true;
    }
    bool bytes(uint8_t* data, size_t count) { return reader.readBytes(data, count); }
    bool byteVector(std::vector<uint8_t>& bytes, size_t maximum) { return reader.readByteVector(bytes, maximum); }
    template <typename T, typename Element>
    bool list(std::vector<T>& items, size_t maximum, Element&& element) {
        uint32_t count = 0;
        if (!reader.readCount(count, maximum)) {
            return false;
        }
        items.clear();
        items.resize(count);
        for (T& item : items) {
            // A failing element leaves the list half filled, but the list belongs to an image that
            // loadState then discards.
            if (!element(*this, item)) {
                return false;
            }
        }
        return true;
    }
    bool resizeMarks(std::vector<uint8_t>& marks, size_t count) {
        // Checked before resizing, so a short payload that claims 0x800000 words does not get its
        // 1 MiB of marks allocated.
        if (reader.remaining() < count) {
            return false;
        }
        marks.resize(count);
        return true;
    }

private:
    StateReader& reader;
};

template <typename Archive>
bool transferTimer(Archive& archive, EeTimer& timer) {
    return archive.value(timer.count) && archive.value(timer.mode) && archive.value(timer.compare) &&
           archive.value(timer.hold) && archive.value(timer.fraction);
}

template <typename Archive>
bool transferQueue(Archive& archive, std::vector<PendingDmaTransfer>& queue) {
    return archive.list(queue, kMaxListEntries, [](auto& a, PendingDmaTransfer& transfer) {
        return a.flag(transfer.fromScratchpad) && a.value(transfer.address) &&
               a.boundedValue(transfer.qwc, kMaxNormalQwc) && a.byteVector(transfer.data, kMaxQueuedDataBytes);
    });
}

template <typename Archive>
bool transferCodeRegion(Archive& archive, SavedCodeRegion& region) {
    if (!(archive.value(region.start) && archive.value(region.end) &&
          archive.boundedValue(region.wordCount, kMaxCodeRegionWords))) {
        return false;
    }
    // wordCount has to be transferred first, because the mark length comes from it: 33 words need
    // 5 bytes.
    const size_t markBytes = (size_t{region.wordCount} + 7) / 8;
    return archive.resizeMarks(region.marks, markBytes) && archive.bytes(region.marks.data(), markBytes);
}

// The order of this chain is the payload format in both directions. After the first failed read,
// short-circuiting skips the remaining fields, including the timers in the loop.
template <typename Archive>
bool transferImage(Archive& archive, MemoryStateImage& image) {
    auto word = [](auto& a, auto& item) { return a.value(item); };
    bool ok = archive.value(image.version) && archive.flag(image.path3Activity) && archive.flag(image.path3Masked) &&
              archive.value(image.path2Remaining) && archive.flag(image.path2DirectHL) &&
              archive.flag(image.gifFifoPending) && archive.value(image.dmaStartCount) &&
              archive.value(image.gifDmaChunkCount) && archive.value(image.gsPrivilegedWriteCount) &&
              archive.value(image.vifRegisterWriteCount);
    for (EeTimer& timer : image.timers) {
        ok = ok && transferTimer(archive, timer);
    }
    // These register structs go through value() whole and not field by field, so a change to their
    // types changes the payload too.
    ok = ok && archive.value(image.gsPrivileged) && archive.value(image.vif0) && archive.value(image.vif1) &&
         archive.bytes(image.reservedState.data(), image.reservedState.size()) &&
         archive.list(image.registers, PS2Memory::kRegisterWordCount, word) &&
         archive.list(image.registerWritten, PS2Memory::kRegisterWrittenWordCount, word) &&
         archive.list(image.extraRegisters, kMaxExtraRegisters,
                      [](auto& a, std::pair<uint32_t, uint32_t>& entry) {
                          return a.value(entry.first) && a.value(entry.second);
                      }) &&
         archive.list(image.tlb, kMaxTlbEntries,
                      [](auto& a, TlbEntry& entry) {
                          return a.value(entry.vpn) && a.value(entry.pfn) && a.value(entry.pageMask) &&
                                 a.flag(entry.valid);
                      }) &&
         archive.list(image.heldPath3Packets, kMaxListEntries,
                      [](auto& a, std::vector<uint8_t>& packet) { return a.byteVector(packet, kMaxHeldPacketBytes); }) &&
         transferQueue(archive, image.gifQueue) && transferQueue(archive, image.vif0Queue) &&
         transferQueue(archive, image.vif1Queue) && archive.list(image.dmacCauses, kMaxListEntries, word) &&
         archive.flag(image.interruptsPending) &&
         archive.list(image.codeRegions, kMaxListEntries,
                      [](auto& a, SavedCodeRegion& region) { return transferCodeRegion(a, region); }) &&
         archive.value(image.iopRamSize);
    return ok;
}

SavedCodeRegion saveCodeRegion(const CodeRegion& region) {
    SavedCodeRegion saved;
    saved.start = region.start;
    saved.end = region.end;
    saved.wordCount = static_cast<uint32_t>(region.wordCount);
    saved.marks.resize((region.wordCount + 7) / 8);
    for (size_t i = 0; i < saved.marks.size(); ++i) {
        // Byte i holds marks 8i to 8i+7: byte 5 is bits 8 to 15 of writtenWords[1], marks 40 to
        // 47. Shifting makes the result independent of the host's byte order.
        saved.marks[i] = static_cast<uint8_t>(region.writtenWords[i / 4] >> ((i % 4) * 8));
    }
    return saved;
}

CodeRegion restoreCodeRegion(const SavedCodeRegion& saved) {
    CodeRegion region{saved.start, saved.end, std::vector<uint32_t>((size_t{saved.wordCount} + 31) / 32, 0),
                      saved.wordCount};
    for (size_t i = 0; i < saved.marks.size(); ++i) {
        region.writtenWords[i / 4] |= uint32_t{saved.marks[i]} << ((i % 4) * 8);
    }
    // Marks past the last word would only be noise from the file.
    if (saved.wordCount % 32 != 0) {
        // For 33 words the last entry keeps only bit 0. The condition also keeps back() away from
        // an empty vector, since a count of 0 leaves no remainder.
        region.writtenWords.back() &= (1u << (saved.wordCount % 32)) - 1;
    }
    return region;
}

// The same bounds the region registration keeps, so later marking stays inside the bitset.
bool isConsistentCodeRegion(const SavedCodeRegion& region) {
    // The order of start and end is tested first so that the subtractions cannot wrap. The word
    // count rounds up: 10 bytes are 3 words.
    return region.end > region.start && region.end - region.start <= kMaxCodeRegionSpan &&
           region.wordCount == (uint64_t{region.end} - region.start + 3) / 4;
}

bool isConsistentImage(const MemoryStateImage& image, bool haveIopRam) {
    if (image.version != kPayloadVersion) {
        return false;
    }
    // An empty register list is a valid state, which loadState turns into zeroed registers.
    // Otherwise both lists must have their full size; a partial one is refused.
    const bool registersAbsent = image.registers.empty();
    const bool registersComplete = image.registers.size() == PS2Memory::kRegisterWordCount &&
                                   image.registerWritten.size() == PS2Memory::kRegisterWrittenWordCount;
    if (!registersAbsent && !registersComplete) {
        return false;
    }
    // IOP RAM is either absent or exactly 2 MiB, and a payload that carries it needs a runtime
    // with somewhere to put it.
    if (image.iopRamSize != 0 && !(image.iopRamSize == kIopRamSize && haveIopRam)) {
        return false;
    }
    return std::all_of(image.codeRegions.begin(), image.codeRegions.end(), isConsistentCodeRegion);
}

void writeBlock(StateWriter& writer, const uint8_t* buffer, size_t available, uint32_t blockSize) {
    if (buffer == nullptr) {
        return;
    }
    // A buffer shorter than its block is padded with zeros, so later blocks keep their place.
    const size_t present = std::min<size_t>(available, blockSize);
    writer.writeBytes(buffer, present);
    for (size_t i = present; i < blockSize; ++i) {
        writer.writeValue<uint8_t>(0);
    }
}

}  // namespace

// Copies live state into an image, writes it through the shared field list and appends the memory
// blocks. Only the interrupt data is taken under a lock, so other guest state must not change
// during the call.
void PS2Memory::saveState(std::vector<uint8_t>& out) {
    MemoryStateImage image;
    image.path3Activity = dma.path3Activity;
    image.path3Masked = path3Masked;
    image.path2Remaining = path2Remaining;
    image.path2DirectHL = path2DirectHL;
    image.gifFifoPending = sideFlags.gifFifoPending;
    image.dmaStartCount = dma.dmaStartCount;
    image.gifDmaChunkCount = dma.gifDmaChunkCount;
    image.gsPrivilegedWriteCount = gsPrivilegedWriteCount;
    image.vifRegisterWriteCount = vifRegisterWriteCount;
    image.timers = timers;
    image.gsPrivileged = gsPrivileged;
    image.vif0 = vif0Registers;
    image.vif1 = vif1Registers;
    image.reservedState = reservedState;
    image.registers = registers;
    image.registerWritten = registerWritten;
    image.extraRegisters.assign(extraRegisters.begin(), extraRegisters.end());
    image.tlb = tlb;
    image.heldPath3Packets = dma.heldPath3Packets;
    image.gifQueue = dma.pendingGifDma;
    image.vif0Queue = dma.pendingVif0Dma;
    image.vif1Queue = dma.pendingVif1Dma;
    {
        std::lock_guard<std::mutex> lock(interruptMutex);
        image.dmacCauses = pendingDmacCauses;
        image.interruptsPending = interruptsPending.load() ? 1 : 0;
    }
    for (const CodeRegion& region : codeRegions) {
        image.codeRegions.push_back(saveCodeRegion(region));
    }
    // Recorded ahead of the blocks, because the loader needs it to know how many bytes follow.
    image.iopRamSize = iopRam() != nullptr ? kIopRamSize : 0;

    SaveArchive archive(out);
    transferImage(archive, image);
    // Both writers append to out, so this one goes on where the archive stopped. The blocks must
    // follow in the order loadState copies them.
    StateWriter writer(out);
    writeBlock(writer, rdram(), rdramSize(), kMainRamBlock);
    writeBlock(writer, scratchpad(), kScratchpadBlock, kScratchpadBlock);
    writeBlock(writer, gsLocalMemory(), kGsLocalMemoryBlock, kGsLocalMemoryBlock);
    writeBlock(writer, vu0Micro(), kVu0MicroBlock, kVu0MicroBlock);
    writeBlock(writer, vu0Data(), kVu0DataBlock, kVu0DataBlock);
    writeBlock(writer, vu1Micro(), kVu1MicroBlock, kVu1MicroBlock);
    writeBlock(writer, vu1Data(), kVu1DataBlock, kVu1DataBlock);
    // With no IOP RAM the pointer is null and the size 0, so nothing is written.
    writeBlock(writer, iopRam(), kIopRamSize, image.iopRamSize);
}

// Returns false with live state and offset untouched, since all parsing goes into a local image.
// On success offset moves past the payload.
bool PS2Memory::loadState(const uint8_t* data, size_t size, size_t& offset) {
    // The copies below have no null or size checks of their own, so the targets are checked first.
    // IOP RAM is left to isConsistentImage.
    const bool buffersPresent = rdram() != nullptr && rdramSize() >= kMainRamBlock && scratchpad() != nullptr &&
                                gsLocalMemory() != nullptr && vu0Micro() != nullptr && vu0Data() != nullptr &&
                                vu1Micro() != nullptr && vu1Data() != nullptr;
    StateReader reader(data, size, offset);
    if (!buffersPresent || reader.failed) {
        return false;
    }
    MemoryStateImage image;
    LoadArchive archive(reader);
    // The parse has to come first, since the needed size depends on iopRamSize, which
    // isConsistentImage then limits to 0 or 2 MiB.
    if (!transferImage(archive, image) || !isConsistentImage(image, iopRam() != nullptr) ||
        reader.remaining() < kFixedBlocksSize + image.iopRamSize) {
        return false;
    }

    // Everything is checked: from here on the load cannot fail.
    const uint8_t* blocks = data + reader.position;
    // The source pointer is captured by reference, so each call advances it and the call order is
    // the layout.
    auto copyBlock = [&blocks](uint8_t* target, uint32_t blockSize) {
        std::memcpy(target, blocks, blockSize);
        blocks += blockSize;
    };
    copyBlock(rdram(), kMainRamBlock);
    copyBlock(scratchpad(), kScratchpadBlock);
    copyBlock(gsLocalMemory(), kGsLocalMemoryBlock);
    copyBlock(vu0Micro(), kVu0MicroBlock);
    copyBlock(vu0Data(), kVu0DataBlock);
    copyBlock(vu1Micro(), kVu1MicroBlock);
    copyBlock(vu1Data(), kVu1DataBlock);
    // A payload without IOP RAM leaves any existing IOP RAM as it is.
    if (image.iopRamSize != 0) {
        copyBlock(iopRam(), kIopRamSize);
    }

    dma.path3Activity = image.path3Activity;
    path3Masked = image.path3Masked;
    path2Remaining = image.path2Remaining;
    path2DirectHL = image.path2DirectHL;
    dma.dmaStartCount = image.dmaStartCount;
    dma.gifDmaChunkCount = image.gifDmaChunkCount;
    gsPrivilegedWriteCount = image.gsPrivilegedWriteCount;
    vifRegisterWriteCount = image.vifRegisterWriteCount;
    timers = image.timers;
    gsPrivileged = image.gsPrivileged;
    vif0Registers = image.vif0;
    vif1Registers = image.vif1;
    reservedState = image.reservedState;
    if (image.registers.empty()) {
        // An empty list still yields full-size storage, so stale register values do not outlive
        // the load.
        registers.assign(kRegisterWordCount, 0);
        registerWritten.assign(kRegisterWrittenWordCount, 0);
    } else {
        registers = std::move(image.registers);
        registerWritten = std::move(image.registerWritten);
    }
    extraRegisters.clear();
    extraRegisters.insert(image.extraRegisters.begin(), image.extraRegisters.end());
    tlb = std::move(image.tlb);
    dma.heldPath3Packets = std::move(image.heldPath3Packets);
    dma.pendingGifDma = std::move(image.gifQueue);
    dma.pendingVif0Dma = std::move(image.vif0Queue);
    dma.pendingVif1Dma = std::move(image.vif1Queue);
    codeRegions.clear();
    for (const SavedCodeRegion& region : image.codeRegions) {
        codeRegions.push_back(restoreCodeRegion(region));
    }
    {
        std::lock_guard<std::mutex> lock(interruptMutex);
        pendingDmacCauses = std::move(image.dmacCauses);
        // Derived from the list, not from the saved flag: takePendingInterrupts returns nothing
        // while the flag is false, so a mismatch would strand the causes.
        interruptsPending.store(!pendingDmacCauses.empty());
    }
    uint8_t enableMask = 0;
    for (uint32_t i = 0; i < ee_timer::kTimerCount; ++i) {
        // The mask is rebuilt from the mode words: timers 0 and 2 counting give 0x05.
        if (timers[i].mode & ee_timer::kModeCountEnable) {
            enableMask |= static_cast<uint8_t>(1u << i);
        }
    }
    sideFlags.timerEnableMask = enableMask;
    sideFlags.gifFifoPending = image.gifFifoPending;
    // The blocks were copied without notePlainWrite, so the generations are bumped here to show
    // that micro memory changed.
    ++vu0MicroGeneration;
    ++vu1MicroGeneration;
    offset = static_cast<size_t>(blocks - data);
    return true;
}
