#pragma once
// State of the EE DMA controller and the GIF paths that guest memory holds:
// queued transfers, held PATH3 packets, gather buffers and the GIF sinks.

#include <cstdint>
#include <functional>
#include <vector>

class GifArbiter;

namespace dma_channel {
constexpr uint32_t kVif0Base = 0x10008000;
constexpr uint32_t kVif1Base = 0x10009000;
constexpr uint32_t kGifBase = 0x1000A000;
constexpr uint32_t kFromScratchpadBase = 0x1000D000;
constexpr uint32_t kToScratchpadBase = 0x1000D400;
constexpr uint32_t kControl = 0x1000E000;  // D_CTRL
constexpr uint32_t kStatus = 0x1000E010;   // D_STAT

// Offsets from a channel's base.
constexpr uint32_t kChcr = 0x00;
constexpr uint32_t kMadr = 0x10;
constexpr uint32_t kQwc = 0x20;
constexpr uint32_t kTadr = 0x30;
constexpr uint32_t kAsr0 = 0x40;
constexpr uint32_t kAsr1 = 0x50;
constexpr uint32_t kSadr = 0x80;

// DMAC cause and D_STAT status bit of each channel.
constexpr uint32_t kVif0 = 0;
constexpr uint32_t kVif1 = 1;
constexpr uint32_t kGif = 2;
constexpr uint32_t kFromScratchpad = 8;
constexpr uint32_t kToScratchpad = 9;

constexpr uint32_t kChcrStart = 1u << 8;
constexpr uint32_t kChcrTagInterruptEnable = 1u << 7;
}  // namespace dma_channel

struct PendingDmaTransfer {
    uint8_t fromScratchpad = 0;  // source lies in the scratchpad window
    uint32_t address = 0;        // MADR of a normal transfer; 0 for gathered data
    uint32_t qwc = 0;            // quadwords of a normal transfer; 0 for gathered data
    std::vector<uint8_t> data;   // gathered chain data; empty for a normal transfer
};

using GifPacketSink = std::function<void(const uint8_t* data, uint32_t size)>;

struct DmaControllerState {
    uint8_t path3Activity = 0;  // GIF-channel DMA has handed data to the GIF
    uint64_t dmaStartCount = 0;
    uint64_t gifDmaChunkCount = 0;
    std::vector<std::vector<uint8_t>> heldPath3Packets;  // while PATH3 is masked
    std::vector<PendingDmaTransfer> pendingGifDma;
    std::vector<PendingDmaTransfer> pendingVif0Dma;
    std::vector<PendingDmaTransfer> pendingVif1Dma;
    std::vector<std::vector<uint8_t>> dmaBufferPool;  // spare gather buffers

    // Where GIF packets go: through the arbiter when there is one, else the sink.
    GifPacketSink gifPacketSink;
    GifArbiter* gifArbiter = nullptr;  // not owned

    bool queuesEmpty() const { return pendingGifDma.empty() && pendingVif0Dma.empty() && pendingVif1Dma.empty(); }
};

// Wall time spent in DMA processing while VORLANE_PROFILE is set; the host
// loop prints it and starts again from 0.
uint64_t takeDmaProfileMicroseconds();
