#pragma once
// The input side of one VIF unit: VIF codes and their data arrive here in
// guest order, from DMA and from the VIF FIFO writes.

#include <cstdint>
#include <functional>

class VifUnit {
public:
    // Sees every buffer exactly as it is handed over (tracing tools).
    using PacketTap = std::function<void(const uint8_t* data, uint32_t size)>;

    explicit VifUnit(uint32_t index) : unitIndex(index) {}

    uint32_t index() const { return unitIndex; }

    // Takes a buffer of VIF codes and data; an empty buffer is ignored.
    void receive(const uint8_t* data, uint32_t size);

    uint64_t receivedBytes() const { return bytesReceived; }

    PacketTap tap;

private:
    uint32_t unitIndex;
    uint64_t bytesReceived = 0;
};
