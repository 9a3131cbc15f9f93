// Blocks of compiled pairs. The buffer keeps a reserve for the largest
// block: with less room left every block of both tables is dropped first.
// No pair has a translation yet, so every slot stays with the interpreter.

#include "vu/jit/vu_jit.h"

namespace {
constexpr uint64_t kBlockReserve = 0x10000;
}  // namespace

const uint8_t* VuJit::compileBlock(VuCore&, uint32_t, uint8_t) {
    if (!ensureCodeBuffer()) {
        return nullptr;
    }
    if (writePos + kBlockReserve > codeCapacity) {
        flushBlocks();
    }
    return nullptr;
}
