// XGKICK: VU1 copies a GIF packet chain from data memory into its staging
// buffer, two cycles per quadword while the program runs, and hands the whole
// chain to PATH1 once the tag with the end-of-packet bit has its data. Tags
// are parsed only as far as needed to find where their data ends.

#include <algorithm>
#include <cstring>

#include "gs/gs.h"
#include "vu/interp/vu_host_float_mode.h"
#include "vu/vif/vif_gif_tags.h"
#include "vu/vu_core.h"

namespace {
constexpr uint32_t kQuadword = 16;
constexpr uint32_t kCyclesPerQuadword = 2;
constexpr uint32_t kOverflowCode = static_cast<uint32_t>(-5);
constexpr uint64_t kEndOfPacketBit = 0x8000;
}  // namespace

void VuCore::startXgkick(uint32_t viValue) {
    if (index != 1 || dataMemory == nullptr || dataSize < kQuadword) {
        return;
    }
    xgkickStart = static_cast<uint32_t>(uint64_t{viValue} * kQuadword % dataSize);
    xgkickActive = 1;
    xgkickEop = 0;
    xgkickSubmitEnd = 0;
    xgkickCopied = 0;
    xgkickPacketEnd = 0;
    xgkickStartCycle = cycleInternal;
    xgkickCredit = 1;
}

void VuCore::stepXgkick() {
    if (xgkickActive == 0 || dataMemory == nullptr || dataSize == 0) {
        return;
    }
    ++xgkickCredit;
    while (xgkickCredit >= kCyclesPerQuadword && xgkickActive != 0) {
        if (xgkickPacketEnd <= xgkickCopied) {
            stepXgkickTag();
            continue;
        }
        const uint32_t quadwords =
            std::min(xgkickCredit / kCyclesPerQuadword, (xgkickPacketEnd - xgkickCopied) / kQuadword);
        stageFromDataMemory(quadwords * kQuadword);
        xgkickCopied += quadwords * kQuadword;
        xgkickCredit -= quadwords * kCyclesPerQuadword;
        if (xgkickCopied >= xgkickPacketEnd) {
            finishXgkickData();
        }
    }
}

void VuCore::stepXgkickTag() {
    xgkickCredit -= kCyclesPerQuadword;
    if (xgkickCopied > kVuXgkickBufferSize - kQuadword) {
        overflowXgkick();
        return;
    }
    const uint32_t tagOffset = xgkickCopied;
    stageFromDataMemory(kQuadword);
    xgkickCopied += kQuadword;
    uint64_t tag;
    std::memcpy(&tag, xgkickBuffer.data() + tagOffset, sizeof(tag));
    const uint64_t dataBytes = gifTagDataBytes(tag);
    if (dataBytes + kQuadword > kVuXgkickBufferSize - tagOffset) {
        overflowXgkick();
        return;
    }
    xgkickPacketEnd = static_cast<uint32_t>(tagOffset + kQuadword + dataBytes);
    xgkickEop = (tag & kEndOfPacketBit) != 0 ? 1 : 0;
    if (xgkickEop != 0) {
        xgkickSubmitEnd = xgkickPacketEnd;
    }
    if (xgkickCopied >= xgkickPacketEnd) {
        finishXgkickData();
    }
}

// The current tag's data is staged: the chain is complete, or a tag is next.
void VuCore::finishXgkickData() {
    if (xgkickEop != 0) {
        deliverXgkick();
        return;
    }
    xgkickPacketEnd = 0;
    xgkickEop = 0;
}

// Appends the chain's next bytes. The chain wraps around the end of data
// memory; the staging buffer does not.
void VuCore::stageFromDataMemory(uint32_t size) {
    uint32_t source = (xgkickStart + xgkickCopied) % dataSize;
    uint8_t* target = xgkickBuffer.data() + xgkickCopied;
    while (size != 0) {
        const uint32_t piece = std::min(size, dataSize - source);
        std::memcpy(target, dataMemory + source, piece);
        target += piece;
        size -= piece;
        source = 0;
    }
}

// The GS draws the chain under the host rounding of the run's caller, not
// the unit's rounding toward zero and flush-to-zero.
void VuCore::deliverXgkick() {
    xgkickActive = 0;
    const auto submit = [this] {
        if (memory != nullptr) {
            memory->submitPath1(xgkickBuffer.data(), xgkickSubmitEnd);
        } else if (gs != nullptr) {
            gs->processGifPacket(xgkickBuffer.data(), xgkickSubmitEnd);
        }
    };
    if (callerMxcsrValid != 0) {
        vuWithHostFloatWord(callerMxcsr, submit);
    } else {
        submit();
    }
}

void VuCore::overflowXgkick() {
    xgkickActive = 0;
    reportReserved(false, kOverflowCode);
}
