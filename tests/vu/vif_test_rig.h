/*
 * A packet goes from run, which turns words into bytes, to runBytes, which binds the rig's own
 * members to the unit and calls receive; the test then reads those members back. Nothing is reset
 * between runs, so a second packet goes on from the state the first one left.
 */
#pragma once
// A VIF unit with its own registers, VU memories and a recording outlet, so
// a test runs packets without the rest of the runtime.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vu/vif_unit.h"

struct RecordedPacket {
    std::vector<uint8_t> bytes;
    bool directHL;
};

struct ProgramStart {
    uint32_t startAddress;  // 0xFFFFFFFF for a continue
    uint32_t top;
    uint32_t itop;
};

class RecordingOutlet final : public Vif1Outlet {
public:
    void submitPath2(const uint8_t* data, uint32_t size, bool directHL) override {
        packets.push_back({std::vector<uint8_t>(data, data + size), directHL});
    }
    void releasePath3() override { ++path3Releases; }
    void startMicroProgram(uint32_t startAddress, uint32_t top, uint32_t itop) override {
        starts.push_back({startAddress, top, itop});
    }
    // Shares the list with real starts so that their order is kept. The marker cannot be mistaken
    // for an address, since a 16-bit immediate times 8 ends at 0x7FFF8.
    void continueMicroProgram(uint32_t top, uint32_t itop) override { starts.push_back({0xFFFFFFFFu, top, itop}); }

    std::vector<RecordedPacket> packets;
    std::vector<ProgramStart> starts;
    int path3Releases = 0;
};

using Quadword = std::array<uint32_t, 4>;

class VifRig {
public:
    static constexpr uint32_t kOldMarker = 0xEE000000u;

    // Index 0 gets 4 KB for each memory, any other index 16 KB. Micro memory starts as zeros.
    explicit VifRig(uint32_t index) : unit(index), micro(index == 0 ? 4096 : 16384), data(index == 0 ? 4096 : 16384) {
        // Every old lane is distinct, so a lane that keeps its value is visible.
        for (uint32_t lane = 0; lane < data.size() / 4; ++lane) {
            const uint32_t value = kOldMarker + lane;
            std::memcpy(data.data() + 4 * lane, &value, 4);
        }
    }

    // Has to match the constructor's fill. The address counts quadwords, so 2 gives 0xEE000008 to
    // 0xEE00000B.
    static Quadword oldValue(uint32_t address) {
        return {kOldMarker + 4 * address, kOldMarker + 4 * address + 1, kOldMarker + 4 * address + 2,
                kOldMarker + 4 * address + 3};
    }

    void run(const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        runBytes(bytes);
    }

    void runBytes(const std::vector<uint8_t>& bytes) {
        // Nothing is copied back after receive, so this state has to refer to the rig's members;
        // that is how a cut image carries over to the next run.
        Vif1PathState paths{path3Masked, path2Remaining, path2DirectHL, path2Staging};
        const VifBindings bindings{
            registers,
            {withMicro ? micro.data() : nullptr, withData ? data.data() : nullptr, &microGeneration},
            &paths,
            &outlet};
        unit.receive(bytes.data(), static_cast<uint32_t>(bytes.size()), bindings);
    }

    Quadword quadword(uint32_t address) const {
        Quadword value;
        std::memcpy(value.data(), data.data() + 16 * address, 16);
        return value;
    }

    VifUnit unit;
    VifRegisters registers{};
    std::vector<uint8_t> micro;
    std::vector<uint8_t> data;
    // False passes a null pointer while the vector stays allocated, so a test can still check its
    // contents.
    bool withMicro = true;
    bool withData = true;
    std::atomic<uint64_t> microGeneration{0};
    uint8_t path3Masked = 0;
    int32_t path2Remaining = 0;
    uint8_t path2DirectHL = 0;
    std::vector<uint8_t> path2Staging;
    RecordingOutlet outlet;
};

// Fields are not masked: a num above 0xFF would spill into the command. Tests OR in bit 31 for the
// interrupt.
inline uint32_t vifCode(uint32_t command, uint32_t num = 0, uint32_t immediate = 0) {
    return (command << 24) | (num << 16) | immediate;
}
