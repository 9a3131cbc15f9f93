#pragma once
// Walks a DMA tag chain in main RAM or the scratchpad and gathers the data
// it names, for the VIF channels with the two VIF codes of every tag.

#include <cstdint>
#include <vector>

class PS2Memory;

struct ChainWalkRequest {
    uint32_t tadr = 0;
    uint32_t asr0 = 0;
    uint32_t asr1 = 0;
    uint32_t asp = 0;  // address stack pointer, 0-2
    bool tagInterruptEnable = false;
    bool vifChannel = false;
    // The first tag may be handed over without gathering (see ChainWalkResult).
    bool allowSingleTagShortcut = false;
};

struct ChainWalkResult {
    uint32_t tagsRead = 0;
    uint32_t madr = 0;  // data end of the last tag read
    uint32_t tadr = 0;  // next tag to read
    uint32_t asr0 = 0;
    uint32_t asr1 = 0;
    uint32_t asp = 0;
    uint32_t lastTagUpper = 0;  // bits 16-31 of the last tag, for CHCR.TAG
    // GIF shortcut: a single ending tag whose data is sent as a normal transfer.
    bool normalTransfer = false;
    uint32_t normalAddress = 0;
    uint32_t normalQwc = 0;
    // VIF shortcut: a single end tag whose VIF codes and data are handed over in place.
    const uint8_t* inPlaceData = nullptr;
    uint32_t inPlaceSize = 0;
};

namespace chain_walker {
constexpr uint32_t kTagCap = 65536;
constexpr uint64_t kGatherCap = 0x2000000;  // 32 MiB
}  // namespace chain_walker

// Appends the gathered bytes to `gathered`.
ChainWalkResult walkDmaChain(const PS2Memory& memory, const ChainWalkRequest& request, std::vector<uint8_t>& gathered);
