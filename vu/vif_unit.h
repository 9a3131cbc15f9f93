#pragma once
// One VIF unit: VIF codes and their data arrive here in guest order, from DMA
// and from the VIF FIFO writes, and are interpreted at once against the
// bindings the caller hands over.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "vu/vif_registers.h"

// The memories of the unit's VU: micro memory and data memory (4 KiB each
// for VU0, 16 KiB each for VU1), either may be null.
struct VifMemories {
    uint8_t* micro = nullptr;
    uint8_t* data = nullptr;
    std::atomic<uint64_t>* microGeneration = nullptr;
};

// PATH2 and PATH3 state that VIF1 keeps in guest memory between buffers.
struct Vif1PathState {
    uint8_t& path3Masked;
    int32_t& path2Remaining;  // quadwords still owed to a cut IMAGE transfer
    uint8_t& path2DirectHL;   // that cut transfer came by DIRECTHL
    std::vector<uint8_t>& path2Staging;
};

// What VIF1 reaches beyond its VU: the GIF paths and VU1 program starts.
class Vif1Outlet {
public:
    virtual void submitPath2(const uint8_t* data, uint32_t size, bool directHL) = 0;
    // PATH3 was unmasked: release the held packets and drain.
    virtual void releasePath3() = 0;
    virtual void startMicroProgram(uint32_t startAddress, uint32_t top, uint32_t itop) = 0;
    virtual void continueMicroProgram(uint32_t top, uint32_t itop) = 0;

protected:
    ~Vif1Outlet() = default;
};

struct VifBindings {
    VifRegisters& registers;
    VifMemories memories;
    Vif1PathState* paths = nullptr;  // VIF1 only
    Vif1Outlet* outlet = nullptr;    // VIF1 only
};

class VifUnit {
public:
    // Sees every buffer exactly as it is handed over (tracing tools).
    using PacketTap = std::function<void(const uint8_t* data, uint32_t size)>;

    explicit VifUnit(uint32_t index) : unitIndex(index) {}

    uint32_t index() const { return unitIndex; }

    // Interprets a buffer of VIF codes and data from its first byte; an empty
    // buffer is ignored. VIF1 needs the paths and the outlet of the bindings.
    void receive(const uint8_t* data, uint32_t size, const VifBindings& bindings);

    uint64_t receivedBytes() const { return bytesReceived; }

    PacketTap tap;

private:
    uint32_t unitIndex;
    uint64_t bytesReceived = 0;
};
