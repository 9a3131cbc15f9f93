// Which MAC and status results of a VU1 program can ever be read. A backward
// pass over the slots carries, per slot, what the readers after it need:
// three 5-bit vectors (MAC, status, sticky status) in bytes 0-2 of a word,
// where bit k means "needed k cycles after this slot issues" and bit 4 "4 or
// more cycles after". A MAC/status writer meets the needs 4 or more cycles
// after it; only the ops whose vector after them is not empty keep their
// flag computation.
//
// The pass repeats until nothing changes. Every transfer is monotone in its
// input and the vectors only gain bits, so that ends; stopping after a fixed
// number of passes instead would drop flags that readers far along a chain of
// backward branches still need.

#include <vector>

#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
namespace lk = vu_lower_kind;

using FlagNeed = uint32_t;
constexpr FlagNeed kMacNeed = 0x1;
constexpr FlagNeed kStatusNeed = 0x100;
constexpr FlagNeed kStickyNeed = 0x10000;
constexpr FlagNeed kEveryCycle = 0x1F;

constexpr uint32_t kStatusBits = 0x00F;
constexpr uint32_t kStickyBits = 0x3C0;

struct SlotFlagUse {
    bool writesMacStatus;
    bool setsSticky;  // FSSET
    FlagNeed reads;   // bit 0 of each flag read by the lower operation
};

FlagNeed flagsReadBy(const VuJitOp& op, bool lowerReserved) {
    if (lowerReserved) {
        return kMacNeed | kStatusNeed | kStickyNeed;
    }
    const auto immediate = static_cast<uint32_t>(op.lowerImmediate);
    switch (op.lowerKind) {
        case lk::kFseq:
            return kStatusNeed | kStickyNeed;
        case lk::kFsand:
            return ((immediate & kStatusBits) != 0 ? kStatusNeed : 0) |
                   ((immediate & kStickyBits) != 0 ? kStickyNeed : 0);
        case lk::kFsor:
            return ((immediate & kStatusBits) != kStatusBits ? kStatusNeed : 0) |
                   ((immediate & kStickyBits) != kStickyBits ? kStickyNeed : 0);
        case lk::kFmeq:
        case lk::kFmand:
        case lk::kFmor:
            return kMacNeed;
        default:
            return 0;
    }
}

// The vectors before an op from those after it.
FlagNeed flagLiveTransfer(const SlotFlagUse& use, FlagNeed after) {
    const FlagNeed macStatusKeep = use.writesMacStatus ? 0x0707 : 0x1F1F;
    const FlagNeed stickyKeep = use.setsSticky ? 0x070000 : 0x1F0000;
    const FlagNeed live = after & (macStatusKeep | stickyKeep);
    return (((live << 1) | (live & 0xF1F1F1)) & 0x1E1E1E) | use.reads;
}

bool isConditionalBranch(uint8_t kind) { return kind >= lk::kIbeq && kind <= lk::kIbgez; }

class FlagLiveness {
public:
    FlagLiveness(const VuJit& table, const std::vector<SlotFlagUse>& uses, FlagNeed allReads)
        : table(table), uses(uses), slotCount(static_cast<uint32_t>(uses.size())), allReads(allReads),
          needs(uses.size(), 0) {}

    void solve() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (uint32_t slot = slotCount; slot-- > 0;) {
                const FlagNeed before = flagLiveTransfer(uses[slot], successorNeed(slot));
                changed |= before != needs[slot];
                needs[slot] = before;
            }
        }
    }

    FlagNeed successorNeed(uint32_t slot) const {
        const VuJitOp& op = table.ops[slot];
        const uint32_t delaySlot = wrap(slot + 1);
        if ((op.opFlags & vu_op_flag::kEBit) != 0) {
            return flagLiveTransfer(uses[delaySlot], 0);
        }
        if ((op.opFlags & vu_op_flag::kBranch) == 0) {
            return needs[delaySlot];
        }
        FlagNeed taken = 0;
        if (op.lowerKind == lk::kJr || op.lowerKind == lk::kJalr) {
            taken = allReads;
        } else {
            taken = needs[wrap(op.branchTarget / 8)];
            if (isConditionalBranch(op.lowerKind)) {
                taken |= needs[wrap(slot + 2)];
            }
        }
        return flagLiveTransfer(uses[delaySlot], taken);
    }

private:
    uint32_t wrap(uint32_t slot) const { return slot % slotCount; }

    const VuJit& table;
    const std::vector<SlotFlagUse>& uses;
    uint32_t slotCount;
    FlagNeed allReads;
    std::vector<FlagNeed> needs;
};

FlagNeed everyCycleOf(FlagNeed reads) {
    return ((reads & kMacNeed) != 0 ? kEveryCycle * kMacNeed : 0) |
           ((reads & kStatusNeed) != 0 ? kEveryCycle * kStatusNeed : 0) |
           ((reads & kStickyNeed) != 0 ? kEveryCycle * kStickyNeed : 0);
}
}  // namespace

void VuCore::computeFlagLiveness(uint32_t slotCount) {
    using namespace vu_op_flag;
    VuJit& table = *jit;
    std::vector<SlotFlagUse> uses(slotCount);
    FlagNeed programReads = 0;
    bool anyEnd = false;
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
        VuJitOp& op = table.ops[slot];
        const bool writes = op.dest != 0 && op.writesMacStatus();
        if (!writes) {
            op.opFlags &= static_cast<uint16_t>(~kFlagResults);
        }
        uses[slot] = {writes, op.lowerKind == lk::kFsset, flagsReadBy(op, decoded[slot].lower.reserved != 0)};
        programReads |= uses[slot].reads;
        anyEnd |= (op.opFlags & kEBit) != 0;
    }
    if (!anyEnd) {
        return;
    }
    FlagLiveness liveness(table, uses, everyCycleOf(programReads));
    liveness.solve();
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
        VuJitOp& op = table.ops[slot];
        op.opFlags &= static_cast<uint16_t>(~kFlagResults);
        if (!uses[slot].writesMacStatus) {
            continue;
        }
        const FlagNeed after = liveness.successorNeed(slot);
        if ((after & (kEveryCycle * kMacNeed)) != 0) op.opFlags |= kNeedsMac;
        if ((after & (kEveryCycle * kStatusNeed)) != 0) op.opFlags |= kNeedsStatus;
        if ((after & (kEveryCycle * kStickyNeed)) != 0) op.opFlags |= kNeedsSticky;
    }
}
