// The three GIF paths into the GS: PATH1 (VU1 XGKICK), PATH2 (VIF1
// DIRECT/DIRECTHL) and PATH3 (GIF DMA), with PATH3 held while VIF1 masks it.

#include "gs/gif_arbiter.h"
#include "runtime/ps2_memory.h"

namespace {
constexpr uint32_t kMinimumPacket = 16;
constexpr uint32_t kPath3 = 3;
}  // namespace

// Packets under 16 bytes are dropped before any state changes. Only PATH3 can be held; the other
// paths ignore the mask.
void PS2Memory::submitGifPacket(uint32_t path, const uint8_t* data, uint32_t size, bool drain, bool directHL) {
    if (data == nullptr || size < kMinimumPacket) {
        return;
    }
    if (path == kPath3) {
        if (path3Masked) {
            // The bytes are copied because the packet may wait long after the caller's buffer is
            // gone; drain is not kept with it.
            dma.heldPath3Packets.emplace_back(data, data + size);
            return;
        }
        // Older held packets go first to keep PATH3 in order, and before the pending() test below,
        // which must see whatever they queued.
        flushQueuedPath3(false);
    }
    // A drained packet with nothing queued ahead of it goes straight to the GS.
    if (drain && dma.gifPacketSink && (dma.gifArbiter == nullptr || dma.gifArbiter->pending().empty())) {
        dma.gifPacketSink(data, size);
        return;
    }
    sendToGifSide(path, data, size, directHL);
    if (drain && dma.gifArbiter != nullptr) {
        dma.gifArbiter->flush();
    }
}

void PS2Memory::flushQueuedPath3(bool drain) {
    if (path3Masked || dma.heldPath3Packets.empty()) {
        return;
    }
    // The member is emptied before the first packet is sent, so the loop walks a list of its own.
    std::vector<std::vector<uint8_t>> held = std::move(dma.heldPath3Packets);
    dma.heldPath3Packets.clear();
    for (const std::vector<uint8_t>& packet : held) {
        if (packet.size() >= kMinimumPacket) {
            sendToGifSide(kPath3, packet.data(), static_cast<uint32_t>(packet.size()), false);
        }
    }
    if (drain && dma.gifArbiter != nullptr) {
        dma.gifArbiter->flush();
    }
}

void PS2Memory::sendToGifSide(uint32_t path, const uint8_t* data, uint32_t size, bool directHL) {
    // With an arbiter the sink is not called here; without one, path and directHL have no effect.
    if (dma.gifArbiter != nullptr) {
        dma.gifArbiter->submit(static_cast<uint8_t>(path), data, size, directHL);
    } else if (dma.gifPacketSink) {
        dma.gifPacketSink(data, size);
    }
}

void PS2Memory::sendGifDmaChunk(const uint8_t* data, uint32_t size) {
    // Activity and count change even for a chunk that is too short or held.
    dma.path3Activity = 1;
    ++dma.gifDmaChunkCount;
    if (size < kMinimumPacket) {
        return;
    }
    if (path3Masked) {
        dma.heldPath3Packets.emplace_back(data, data + size);
        return;
    }
    flushQueuedPath3(false);
    sendToGifSide(kPath3, data, size, false);
}
