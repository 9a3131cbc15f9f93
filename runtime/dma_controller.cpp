// The EE DMA controller: channel starts run to completion inside the guest's
// CHCR write, feeding the VIF units and the GIF in guest-visible order.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "common/env_flags.h"
#include "gs/gif_arbiter.h"
#include "runtime/chain_walker.h"
#include "runtime/dma_source.h"
#include "runtime/ps2_memory.h"

using namespace dma_channel;

namespace {

constexpr uint32_t kQuadword = 16;
constexpr uint32_t kQwcMask = 0xFFFF;  // QWC is a 16-bit register
constexpr uint32_t kGifStat = 0x10003020;
constexpr size_t kPoolLimit = 8;
constexpr size_t kPooledBufferCapacity = 4096;
constexpr size_t kThreadBufferCapacity = 0x10000;
constexpr uint32_t kMaxFifoCount = 16;

// ProfileScope adds to this and takeDmaProfileMicroseconds empties it; being atomic, it can be
// taken while another thread is adding.
std::atomic<uint64_t> g_dmaProfileMicroseconds{0};

bool verboseLogs() {
    // The flag is looked up once, on the first call, and kept for the life of the process.
    static const bool enabled = envFlag("VORLANE_VERBOSE_LOGS");
    return enabled;
}

bool profiling() {
    static const bool enabled = envFlag("VORLANE_PROFILE");
    return enabled;
}

// Gathers VIF chains without allocating; busy while its bytes are being
// delivered, so a start made from inside the delivery gathers elsewhere.
struct ThreadChainBuffer {
    std::vector<uint8_t> bytes;
    bool busy = false;
};
thread_local ThreadChainBuffer t_chainBuffer;

class ProfileScope {
public:
    ProfileScope() : active(profiling()), start(active ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{}) {}
    ~ProfileScope() {
        if (active) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            g_dmaProfileMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        }
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    // Must stay declared before start: members initialise in declaration order, and the
    // initialiser of start reads active.
    bool active;
    std::chrono::steady_clock::time_point start;
};

// VIF0, VIF1 and GIF: the channels whose data streams to a unit.
int streamingChannelFor(uint32_t base) {
    switch (base) {
    case kVif0Base: return static_cast<int>(kVif0);
    case kVif1Base: return static_cast<int>(kVif1);
    case kGifBase: return static_cast<int>(kGif);
    default: return -1;
    }
}

uint32_t baseFor(uint32_t channel) {
    switch (channel) {
    case kVif0: return kVif0Base;
    case kVif1: return kVif1Base;
    case kGif: return kGifBase;
    case kFromScratchpad: return kFromScratchpadBase;
    default: return kToScratchpadBase;
    }
}

// Gathered transfers carry qwc 0 and are measured by their bytes; a normal transfer of 3 quadwords
// gives 48.
uint32_t transferBytes(const PendingDmaTransfer& transfer) {
    return transfer.data.empty() ? transfer.qwc * kQuadword : static_cast<uint32_t>(transfer.data.size());
}

}  // namespace

// Reading and zeroing are one atomic step, so time added by another thread in between is not lost.
uint64_t takeDmaProfileMicroseconds() { return g_dmaProfileMicroseconds.exchange(0); }

struct PS2Memory::ChainStart {
    uint32_t base;
    uint32_t channel;
};

// applyRegisterWrite has already stored chcrValue when this runs. A normal transfer is queued and
// then drained through finishStart; a chain goes to runChainDma, which may deliver without using
// the queues.
void PS2Memory::startDma(uint32_t chcrAddress, uint32_t chcrValue) {
    const uint32_t base = chcrAddress & ~0xFFu;
    if (verboseLogs() && base == kVif1Base) {
        logVif1ChainHead(readRegisterRaw(base + kTadr));
    }
    // A D_CTRL that was never written counts as enabled. Once written, a clear bit 0 drops the
    // start before it is counted.
    if (wasRegisterWritten(kControl) && (readRegisterRaw(kControl) & 1) == 0) {
        return;
    }
    ++dma.dmaStartCount;
    if (runScratchpadDma(base, chcrValue)) {
        return;
    }
    const int streaming = streamingChannelFor(base);
    if (streaming < 0) {
        return;
    }
    const uint32_t channel = static_cast<uint32_t>(streaming);
    if (gsLocalMemory() == nullptr && channel != kVif0) {
        return;
    }
    // Bits 2-3 pick the mode: 0x105 gives 1, a chain, while 0x101 gives 0 and takes the normal
    // path below.
    if (((chcrValue >> 2) & 3) == 1) {
        runChainDma(base, channel, chcrValue);
        return;
    }
    const uint32_t madr = readRegisterRaw(base + kMadr);
    const uint32_t qwc = readRegisterRaw(base + kQwc) & kQwcMask;
    if (qwc != 0) {
        queueFor(channel).push_back(PendingDmaTransfer{isScratchpadAddress(madr), madr, qwc, {}});
    }
    finishStart(channel, qwc != 0);
}

// Walks the whole chain first, writes the channel registers back, then passes the data on by one
// of three routes: in place or from the thread buffer through deliverGathered, as a normal
// transfer on the GIF queue, or as a pooled buffer on the channel's own queue.
void PS2Memory::runChainDma(uint32_t base, uint32_t channel, uint32_t chcrValue) {
    const bool vifChannel = channel != kGif;
    // Direct delivery bypasses the queues, so it must not overtake transfers already waiting
    // there. VIF0 may ignore waiting VIF1 work because processPendingDma runs VIF0 before VIF1
    // anyway.
    const bool queuesClear =
        dma.pendingGifDma.empty() && dma.pendingVif0Dma.empty() && (channel == kVif0 || dma.pendingVif1Dma.empty());
    ThreadChainBuffer& threadBuffer = t_chainBuffer;
    const bool threadMode = vifChannel && !verboseLogs() && !threadBuffer.busy && queuesClear;

    std::vector<uint8_t> pooled;
    std::vector<uint8_t>* gathered = &pooled;
    if (threadMode) {
        threadBuffer.busy = true;
        threadBuffer.bytes.clear();
        if (threadBuffer.bytes.capacity() < kThreadBufferCapacity) {
            threadBuffer.bytes.reserve(kThreadBufferCapacity);
        }
        gathered = &threadBuffer.bytes;
    } else {
        pooled = takeDmaBuffer();
    }

    ChainWalkRequest request;
    request.tadr = readRegisterRaw(base + kTadr);
    request.asr0 = readRegisterRaw(base + kAsr0);
    request.asr1 = readRegisterRaw(base + kAsr1);
    request.asp = (chcrValue >> 4) & 3;
    request.tagInterruptEnable = (chcrValue & kChcrTagInterruptEnable) != 0;
    request.vifChannel = vifChannel;
    // For a VIF channel the shortcut leads to direct delivery, so it needs clear queues as well. A
    // GIF chain does not, since its normalTransfer result joins the back of the GIF queue and
    // keeps its place.
    request.allowSingleTagShortcut = !verboseLogs() && (!vifChannel || queuesClear);
    const ChainWalkResult walk = walkDmaChain(*this, request, *gathered);

    // A walk that read no tag leaves MADR as the guest set it.
    if (walk.tagsRead != 0) {
        writeRegisterRaw(base + kMadr, walk.madr);
    }
    writeRegisterRaw(base + kQwc, 0);
    writeRegisterRaw(base + kTadr, walk.tadr);
    writeRegisterRaw(base + kAsr0, walk.asr0);
    writeRegisterRaw(base + kAsr1, walk.asr1);
    const uint32_t tagBits = walk.tagsRead != 0 ? walk.lastTagUpper : chcrValue >> 16;
    // The upper half comes from the last tag read and bits 4-5 from the walker's stack depth; the
    // rest is the guest's value. With chcrValue 0x145, asp 1 and lastTagUpper 0x7000 the result is
    // 0x70000155. STR (bit 8) stays set until completeDmaChannel clears it.
    const uint32_t chcr = (tagBits << 16) | (walk.asp << 4) | (chcrValue & 0xFFCF);
    writeRegisterRaw(base, chcr);

    const ChainStart start{base, channel};
    if (walk.inPlaceData != nullptr || (threadMode && !gathered->empty())) {
        const uint8_t* data = walk.inPlaceData != nullptr ? walk.inPlaceData : gathered->data();
        const uint32_t size = walk.inPlaceData != nullptr ? walk.inPlaceSize : static_cast<uint32_t>(gathered->size());
        deliverGathered(start, data, size, chcr);
        // Released only after delivery, because data may point into threadBuffer.bytes and a
        // nested start that reused the buffer would overwrite it while it is being read.
        if (threadMode) {
            threadBuffer.busy = false;
        }
        return;
    }
    if (threadMode) {
        threadBuffer.busy = false;
    }

    bool queued = false;
    if (walk.normalTransfer) {
        // Goes to the GIF queue by name, not through queueFor(channel), so it relies on the walker
        // reporting normalTransfer for GIF chains only.
        dma.pendingGifDma.push_back(
            PendingDmaTransfer{isScratchpadAddress(walk.normalAddress), walk.normalAddress, walk.normalQwc, {}});
        queued = true;
    }
    if (!threadMode) {
        if (!pooled.empty()) {
            // Address and qwc stay 0 because non-empty data is what marks a gathered transfer; the
            // run methods look at data first.
            queueFor(channel).push_back(PendingDmaTransfer{0, 0, 0, std::move(pooled)});
            queued = true;
        } else {
            recycleDmaBuffer(std::move(pooled));
        }
    }
    finishStart(channel, queued);
}

// Runs a VIF chain at once, without queueing it. The arbiter is flushed before the channel
// completes, so packets it holds go out before the status bit and interrupt announce the end.
void PS2Memory::deliverGathered(const ChainStart& start, const uint8_t* data, uint32_t size, uint32_t chcr) {
    if (start.channel == kVif1) {
        processVif1Packet(data, size);
    } else {
        processVif0Packet(data, size);
    }
    if (dma.gifArbiter != nullptr) {
        dma.gifArbiter->flush();
    }
    // Puts this chain's CHCR back in case processing the packet changed the register;
    // completeDmaChannel then clears STR in it.
    writeRegisterRaw(start.base, chcr);
    completeDmaChannel(start.channel);
    // Picks up transfers that were waiting or were queued while the packet was processed.
    if (!dma.queuesEmpty()) {
        processPendingDma();
    }
}

// Drains the queues after a start, unless it is a GIF start with neither arbiter nor sink. That
// transfer stays queued and its channel is not completed yet.
void PS2Memory::finishStart(uint32_t channel, bool queued) {
    const bool gifReady = dma.gifArbiter != nullptr || static_cast<bool>(dma.gifPacketSink);
    if (channel != kGif || gifReady) {
        processPendingDma();
    }
    // A start that queued nothing is completed here, but not while older transfers still wait on
    // the channel: their own run will complete it.
    if (!queued && queueFor(channel).empty()) {
        completeEmptyDmaStart(channel);
    }
}

void PS2Memory::completeEmptyDmaStart(uint32_t channel) {
    // Nothing to move still ends the transfer: a guest waiting for the
    // channel would otherwise wait forever.
    static std::once_flag warned;
    // Warns once per process, not once per channel, so the message names only the first channel
    // that met this.
    std::call_once(warned, [channel] {
        std::fprintf(stderr, "PS2Memory: DMA start on channel %u moved no data; completing the channel.\n", channel);
    });
    completeDmaChannel(channel);
}

// Ends a transfer as the guest sees it: sets the channel's D_STAT bit, queues the interrupt
// whether or not it is masked, then clears STR and QWC.
void PS2Memory::completeDmaChannel(uint32_t channel) {
    const uint32_t status = readRegisterRaw(kStatus);
    uint32_t updated = status | (1u << channel);
    // Bits 16-25 are the enable mask for status bits 0-9, and bit 31 sums up the enabled ones.
    // Finishing channel 1 turns 0x00020000 into 0x80020002, but 0x00040000 into 0x00040002 because
    // only channel 2 is enabled there.
    if (((status >> 16) & 0x3FF) & updated) {
        updated |= 0x80000000u;
    } else {
        updated &= 0x7FFFFFFFu;
    }
    writeRegisterRaw(kStatus, updated);
    queueDmacInterrupt(channel);
    const uint32_t base = baseFor(channel);
    writeRegisterRaw(base + kChcr, readRegisterRaw(base + kChcr) & ~kChcrStart);
    writeRegisterRaw(base + kQwc, 0);
}

std::vector<PendingDmaTransfer>& PS2Memory::queueFor(uint32_t channel) {
    return channel == kGif ? dma.pendingGifDma : channel == kVif0 ? dma.pendingVif0Dma : dma.pendingVif1Dma;
}

// Runs the waiting queues in the fixed order GIF, VIF0, VIF1 and completes each channel that had
// work once, however many transfers it held. Which channels had work is noted at the start, since
// the queues are emptied before the completions.
void PS2Memory::processPendingDma() {
    const ProfileScope profile;
    const bool gifReady = dma.gifArbiter != nullptr || static_cast<bool>(dma.gifPacketSink);
    // GIF transfers wait in their queue until something can take them.
    const bool gifHadWork = gifReady && !dma.pendingGifDma.empty();
    const bool vif0HadWork = !dma.pendingVif0Dma.empty();
    const bool vif1HadWork = !dma.pendingVif1Dma.empty();

    if (gifHadWork) {
        uint64_t fifoCount = 0;
        for (const PendingDmaTransfer& transfer : dma.pendingGifDma) {
            fifoCount += transferBytes(transfer) / kQuadword;
        }
        // The count is capped at 16 and placed in bits 24-28 of GIF_STAT: transfers of 5 and 20
        // quadwords add up to 25 and show as 0x10000000. advanceTimers clears it once guest time
        // moves on.
        fifoCount = fifoCount < kMaxFifoCount ? fifoCount : kMaxFifoCount;
        if (fifoCount != 0) {
            writeRegisterRaw(kGifStat, (readRegisterRaw(kGifStat) & 0xE0FFFFFFu) | static_cast<uint32_t>(fifoCount << 24));
            sideFlags.gifFifoPending = 1;
            callSyncHook(1);
        }
        // The queue is moved out first, so a transfer queued during the run lands in the member
        // vector and cannot invalidate this loop's iterators. The clear is needed because a
        // moved-from vector has no guaranteed contents.
        std::vector<PendingDmaTransfer> queue = std::move(dma.pendingGifDma);
        dma.pendingGifDma.clear();
        runPendingGifQueue(queue);
    }
    if (vif0HadWork) {
        std::vector<PendingDmaTransfer> queue = std::move(dma.pendingVif0Dma);
        dma.pendingVif0Dma.clear();
        runPendingVifQueue(queue, kVif0);
    }
    if (vif1HadWork) {
        std::vector<PendingDmaTransfer> queue = std::move(dma.pendingVif1Dma);
        dma.pendingVif1Dma.clear();
        runPendingVifQueue(queue, kVif1);
    }
    // Flushed after all three queues and before the completions, the same order deliverGathered
    // keeps.
    if (dma.gifArbiter != nullptr) {
        dma.gifArbiter->flush();
    }
    if (gifHadWork) completeDmaChannel(kGif);
    if (vif0HadWork) completeDmaChannel(kVif0);
    if (vif1HadWork) completeDmaChannel(kVif1);
}

void PS2Memory::runPendingGifQueue(std::vector<PendingDmaTransfer>& queue) {
    for (PendingDmaTransfer& transfer : queue) {
        if (!transfer.data.empty()) {
            sendGifDmaChunk(transfer.data.data(), static_cast<uint32_t>(transfer.data.size()));
            recycleDmaBuffer(std::move(transfer.data));
            continue;
        }
        DmaSource source;
        // A source that does not resolve is skipped; the rest of the queue still runs and the
        // channel still completes.
        if (!resolveDmaSource(*this, transfer.address, source)) {
            continue;
        }
        // Three quadwords starting 16 bytes before the end of the region arrive as a 16-byte chunk
        // and then a 32-byte chunk from offset 0.
        forEachWrappedChunk(source, uint64_t{transfer.qwc} * kQuadword,
                            [this](const uint8_t* chunk, uint32_t size) { sendGifDmaChunk(chunk, size); });
    }
}

// Gathered and scratchpad data go to the VIF as pointers, while main RAM goes as an offset from
// rdram(). Scratchpad bytes lie in another buffer and have no such offset.
void PS2Memory::runPendingVifQueue(std::vector<PendingDmaTransfer>& queue, uint32_t channel) {
    auto deliverPacket = [this, channel](const uint8_t* data, uint32_t size) {
        if (channel == kVif1) {
            processVif1Packet(data, size);
        } else {
            processVif0Packet(data, size);
        }
    };
    for (PendingDmaTransfer& transfer : queue) {
        if (!transfer.data.empty()) {
            deliverPacket(transfer.data.data(), static_cast<uint32_t>(transfer.data.size()));
            recycleDmaBuffer(std::move(transfer.data));
            continue;
        }
        DmaSource source;
        if (!resolveDmaSource(*this, transfer.address, source)) {
            continue;
        }
        const uint64_t size = uint64_t{transfer.qwc} * kQuadword;
        if (source.scratchpad) {
            forEachWrappedChunk(source, size, deliverPacket);
            continue;
        }
        forEachWrappedChunk(source, size, [this, channel](const uint8_t* chunk, uint32_t chunkSize) {
            const uint32_t offset = static_cast<uint32_t>(chunk - rdram());
            if (channel == kVif1) {
                processVif1Dma(offset, chunkSize);
            } else {
                processVif0Dma(offset, chunkSize);
            }
        });
    }
}

std::vector<uint8_t> PS2Memory::takeDmaBuffer() {
    if (dma.dmaBufferPool.empty()) {
        std::vector<uint8_t> buffer;
        buffer.reserve(kPooledBufferCapacity);
        return buffer;
    }
    std::vector<uint8_t> buffer = std::move(dma.dmaBufferPool.back());
    dma.dmaBufferPool.pop_back();
    buffer.clear();
    return buffer;
}

void PS2Memory::recycleDmaBuffer(std::vector<uint8_t>&& buffer) {
    // When the pool is full the buffer is left unmoved, and its memory goes when the caller's
    // vector is destroyed.
    if (dma.dmaBufferPool.size() < kPoolLimit) {
        buffer.clear();
        dma.dmaBufferPool.push_back(std::move(buffer));
    }
}

void PS2Memory::logVif1ChainHead(uint32_t tadr) {
    static std::atomic<uint32_t> starts{0};
    const uint32_t n = ++starts;
    // Logs starts 1 to 10, then every 120th: 120, 240 and so on. Starts that D_CTRL goes on to
    // drop are counted too.
    if (n > 10 && n % 120 != 0) {
        return;
    }
    uint32_t physical = 0;
    if (!translateAddress(tadr, physical)) {
        std::fprintf(stderr, "[vif1:head] n=%u translate failed tadr=0x%08x\n", n, tadr);
        return;
    }
    const bool scratchpadTag = isScratchpadAddress(tadr);
    const uint8_t* region = scratchpadTag ? scratchpad() : rdram();
    const uint64_t regionSize = scratchpadTag ? guest_map::kScratchpadSize : rdramSize();
    // The order matters: regionSize - physical is unsigned and would wrap if physical were past
    // the end.
    if (region == nullptr || physical >= regionSize || regionSize - physical < 64) {
        std::fprintf(stderr, "[vif1:head] n=%u invalid tadr=0x%08x phys=0x%08x\n", n, tadr, physical);
        return;
    }
    std::fprintf(stderr, "[vif1:head] n=%u tadr=0x%08x", n, tadr);
    for (uint32_t i = 0; i < 64; ++i) {
        std::fprintf(stderr, " %02x", region[physical + i]);
    }
    std::fprintf(stderr, "\n");
}
