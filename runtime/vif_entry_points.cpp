// Where VIF codes and data leave guest memory for the VIF units.

#include "runtime/ps2_memory.h"

namespace {
constexpr uint32_t kPath2 = 2;

// VIF1's way out to the GIF paths and the VU1 program hooks.
class MemoryVif1Outlet final : public Vif1Outlet {
public:
    // Keeps only a reference; the object lives for a single processVif1Packet call.
    explicit MemoryVif1Outlet(PS2Memory& memory) : memory(memory) {}

    void submitPath2(const uint8_t* data, uint32_t size, bool directHL) override {
        memory.submitGifPacket(kPath2, data, size, true, directHL);
    }
    void releasePath3() override { memory.flushQueuedPath3(true); }
    // PS2Runtime::installVuCallbacks sets these callbacks; until then a start or continue request
    // is dropped.
    void startMicroProgram(uint32_t startAddress, uint32_t top, uint32_t itop) override {
        if (memory.vuStartCallback) {
            memory.vuStartCallback(startAddress, top, itop);
        }
    }
    void continueMicroProgram(uint32_t top, uint32_t itop) override {
        if (memory.vuContinueCallback) {
            memory.vuContinueCallback(top, itop);
        }
    }

private:
    PS2Memory& memory;
};

// The range is clipped to main RAM; nothing outside it is read.
bool clipRamRange(size_t rdramSize, uint32_t offset, uint32_t& size) {
    // Refusing an offset at the end as well keeps the subtraction below above zero.
    if (size == 0 || offset >= rdramSize) {
        return false;
    }
    // With 0x2000000 bytes of RAM, offset 0x1FFFFF0 and size 0x40, the room is 0x10 and size
    // becomes 0x10. The result never exceeds the size passed in, so the cast loses nothing.
    const uint64_t room = rdramSize - offset;
    size = static_cast<uint32_t>(size < room ? size : room);
    return true;
}
}  // namespace

// The bindings are built anew for each packet, from the memory pointers of that moment. VIF0 is
// given neither path state nor an outlet.
void PS2Memory::processVif0Packet(const uint8_t* data, uint32_t size) {
    const VifBindings bindings{vif0Registers, {vu0Micro(), vu0Data(), &vu0MicroGeneration}};
    vif0Unit.receive(data, size, bindings);
}

// The path state and outlet are locals passed by address, so the VIF unit must not keep the
// bindings after receive returns.
void PS2Memory::processVif1Packet(const uint8_t* data, uint32_t size) {
    Vif1PathState paths{path3Masked, path2Remaining, path2DirectHL, path2Staging};
    MemoryVif1Outlet outlet(*this);
    const VifBindings bindings{vif1Registers, {vu1Micro(), vu1Data(), &vu1MicroGeneration}, &paths, &outlet};
    vif1Unit.receive(data, size, bindings);
}

// size is this function's own copy, which clipRamRange shortens in place. With no RAM, or a range
// that starts outside it, the VIF unit receives nothing.
void PS2Memory::processVif0Dma(uint32_t offset, uint32_t size) {
    if (rdram() != nullptr && clipRamRange(rdramSize(), offset, size)) {
        processVif0Packet(rdram() + offset, size);
    }
}

void PS2Memory::processVif1Dma(uint32_t offset, uint32_t size) {
    if (rdram() != nullptr && clipRamRange(rdramSize(), offset, size)) {
        processVif1Packet(rdram() + offset, size);
    }
}
