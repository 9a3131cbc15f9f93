/*
 * Follows a DMA tag chain one 16-byte tag at a time until a tag ends it, a tag cannot be read or a
 * cap is hit. Each step decodes the tag, lets stepFor work out where its data lies and which tag
 * comes next, moves madr and tadr on, then appends the data to the caller's vector. A chain that
 * ends at its first tag may instead be handed over ungathered. The result object doubles as the
 * walk's state: tadr and the two-entry address stack carry over from tag to tag.
 */
#include "runtime/chain_walker.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/dma_source.h"
#include "runtime/ps2_memory.h"

namespace {

constexpr uint32_t kQuadword = 16;

enum TagId : uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };

struct DmaTag {
    uint32_t qwc;
    uint32_t id;
    bool irq;
    uint32_t address;  // ADDR, with the scratchpad bit applied
    uint32_t upper;    // bits 16-31 of the low word
};

DmaTag decodeTag(const uint8_t* bytes) {
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + 4, 4);
    DmaTag tag{};
    tag.qwc = low & 0xFFFF;
    tag.id = (low >> 28) & 7;
    tag.irq = (low >> 31) != 0;
    tag.upper = low >> 16;
    tag.address = high & 0x7FFFFFFF;
    // Bit 31 selects the scratchpad, where only the low 14 bits count: a high word of 0x80004010
    // gives offset 0x0010 from the scratchpad base.
    if (high >> 31) {
        tag.address = (tag.address & 0x3FFF) | guest_map::kScratchpadBase;
    }
    return tag;
}

// Data address, next tag and whether the walk ends, by tag kind.
struct TagStep {
    uint32_t data;
    uint32_t next;
    bool ends;
};

TagStep stepFor(const DmaTag& tag, uint32_t tagAddress, ChainWalkResult& state) {
    const uint32_t following = tagAddress + kQuadword;
    // A tag at 0x1000 with a QWC of 2 has following = 0x1010 and afterData = 0x1030.
    const uint32_t afterData = following + tag.qwc * kQuadword;
    switch (tag.id) {
    case kRefe: return {tag.address, following, true};
    case kCnt: return {following, afterData, false};
    case kNext: return {following, tag.address, false};
    case kRef:
    case kRefs: return {tag.address, following, false};
    case kCall:
        // Pushes the return address. With both entries in use nothing is saved, yet the jump is
        // still taken, so a later ret goes back to the second call's address.
        if (state.asp == 0) {
            state.asr0 = afterData;
            state.asp = 1;
        } else if (state.asp == 1) {
            state.asr1 = afterData;
            state.asp = 2;
        }
        return {following, tag.address, false};
    case kRet:
        if (state.asp == 2) {
            state.asp = 1;
            return {following, state.asr1, false};
        }
        if (state.asp == 1) {
            state.asp = 0;
            return {following, state.asr0, false};
        }
        // A ret with an empty stack ends the walk after its own data and leaves tadr on this tag.
        return {following, tagAddress, true};
    default: return {following, tagAddress, true};
    }
}

void reportCapOnce(std::once_flag& flag, const char* text) {
    std::call_once(flag, [text] { std::fprintf(stderr, "%s\n", text); });
}

void reportTagCap() {
    static std::once_flag flag;
    reportCapOnce(flag,
                  "PS2Memory: DMA chain walker hit the 65536-tag cap; truncating the chain to guard against a "
                  "self-referential NEXT tag hanging the walker.");
}

void reportGatherCap() {
    static std::once_flag flag;
    reportCapOnce(flag,
                  "PS2Memory: DMA chain walker hit the 33554432-byte gather cap; truncating the chain to guard "
                  "against a chain that never ends.");
}

class ChainWalk {
public:
    ChainWalk(const PS2Memory& memory, const ChainWalkRequest& request, std::vector<uint8_t>& gathered)
        : memory(memory), request(request), gathered(gathered), startSize(gathered.size()) {
        result.tadr = request.tadr;
        result.asr0 = request.asr0;
        result.asr1 = request.asr1;
        result.asp = request.asp;
    }

    ChainWalkResult run() {
        while (readNextTag()) {
        }
        return result;
    }

private:
    // False when the walk ends.
    bool readNextTag() {
        const uint32_t tagAddress = result.tadr;
        DmaSource source;
        // The whole tag must lie inside its region; unlike data, it is not read across a wrap.
        if (!resolveDmaSource(memory, tagAddress, source) || source.regionSize - source.offset < kQuadword) {
            return false;
        }
        const uint8_t* tagBytes = source.region + source.offset;
        const DmaTag tag = decodeTag(tagBytes);
        ++result.tagsRead;
        result.lastTagUpper = tag.upper;
        const TagStep step = stepFor(tag, tagAddress, result);
        const uint32_t dataBytes = tag.qwc * kQuadword;
        // Set before any data is copied, so madr names the tag's data end even when that data is
        // skipped or cut short.
        result.madr = step.data + dataBytes;
        result.tadr = step.next;

        const bool ends = step.ends || (tag.irq && request.tagInterruptEnable);
        if (result.tagsRead == 1 && ends && request.allowSingleTagShortcut && gathered.size() == startSize) {
            if (takeShortcut(tag, step, source, dataBytes)) {
                return false;
            }
        }
        if (request.vifChannel) {
            // The upper half of the tag holds the two VIF codes, which must come before the tag's
            // data in the stream.
            gathered.insert(gathered.end(), tagBytes + 8, tagBytes + kQuadword);
        }
        // Gathering comes first in the condition so that an ending tag's data is still appended.
        if (!gatherData(step.data, dataBytes) || ends) {
            return false;
        }
        if (result.tagsRead >= chain_walker::kTagCap) {
            reportTagCap();
            return false;
        }
        return true;
    }

    bool takeShortcut(const DmaTag& tag, const TagStep& step, const DmaSource& source, uint32_t dataBytes) {
        if (!request.vifChannel) {
            // With a QWC of 0 the shortcut is still taken, but no transfer is asked for.
            result.normalTransfer = tag.qwc != 0;
            result.normalAddress = step.data;
            result.normalQwc = tag.qwc;
            return true;
        }
        // An end tag's data follows it directly, so the VIF codes and data form one unbroken run:
        // a QWC of 2 hands over 8 + 32 = 40 bytes. The sum is 64-bit so that it cannot wrap, and a
        // run crossing the region's end is gathered instead.
        const uint64_t spanEnd = uint64_t{source.offset} + kQuadword + dataBytes;
        if (tag.id != kEnd || spanEnd > source.regionSize) {
            return false;
        }
        result.inPlaceData = source.region + source.offset + 8;
        result.inPlaceSize = dataBytes + 8;
        return true;
    }

    // False when the gather cap ended the walk.
    bool gatherData(uint32_t address, uint32_t size) {
        if (size == 0) {
            return true;
        }
        DmaSource source;
        if (!resolveDmaSource(memory, address, source)) {
            // Data at an address that does not resolve is left out and the walk goes on.
            return true;
        }
        const uint64_t used = gathered.size() - startSize;
        // The cap counts what this walk appended, VIF codes included, not what the vector held
        // before. Those codes can push the total past the cap, hence the test before subtracting.
        const uint64_t room = chain_walker::kGatherCap > used ? chain_walker::kGatherCap - used : 0;
        const bool capped = size > room;
        forEachWrappedChunk(source, capped ? room : size, [this](const uint8_t* chunk, uint32_t chunkSize) {
            gathered.insert(gathered.end(), chunk, chunk + chunkSize);
        });
        if (capped) {
            reportGatherCap();
        }
        return !capped;
    }

    const PS2Memory& memory;
    const ChainWalkRequest& request;
    std::vector<uint8_t>& gathered;
    const size_t startSize;
    ChainWalkResult result;
};

}  // namespace

ChainWalkResult walkDmaChain(const PS2Memory& memory, const ChainWalkRequest& request, std::vector<uint8_t>& gathered) {
    return ChainWalk(memory, request, gathered).run();
}
