/*
 * Walks a buffer of VIF codes in order: each word is noted in the registers, then executed, and
 * its handler consumes any operands by moving the shared read position. The walk stops at the end
 * of the buffer, at a code outside the handled set, or when operands are cut short. Order matters,
 * because UNPACK takes its cycle and TOPS from the registers as they stand when it is reached.
 */
#include "vu/vif/vif0_interpreter.h"

#include <cstring>

#include "vu/vif/vif_code.h"
#include "vu/vif/vif_unpack.h"

namespace {
constexpr uint32_t kMicroSize = 4096;

class Vif0Interpreter {
public:
    Vif0Interpreter(const VifBindings& bindings, const uint8_t* data, uint32_t size)
        : registers(bindings.registers), memories(bindings.memories), data(data), size(size) {}

    void run() {
        // A tail shorter than one word is left unread. position is 64 bits wide, so skipping
        // operands cannot wrap it.
        while (position + 4 <= size) {
            const VifCode code{loadVifWord(data + position)};
            position += 4;
            noteVifCode(registers, code);
            if (!execute(code)) {
                return;
            }
        }
    }

private:
    // False ends the call.
    bool execute(VifCode code) {
        using namespace vif_command;
        const uint32_t command = code.command();
        if (command >= kUnpackFirst) {
            return unpack(code);
        }
        switch (command) {
            case kNop:
            case kFlushe:
            case kFlush:
            case kFlusha:
                return true;
            case kStcycl:
                registers.cycle = code.immediate();
                return true;
            case kItop:
                registers.itops = code.immediate() & 0x3FFu;
                return true;
            case kStmod:
                registers.mode = code.immediate() & 3u;
                return true;
            case kMark:
                registers.stat |= vif_stat::kMark;
                registers.mark = code.immediate();
                return true;
            case kStmask:
                return loadVifOperandWords(data, size, position, &registers.mask, 1);
            case kStrow:
                return loadVifOperandWords(data, size, position, registers.row, 4);
            case kStcol:
                return loadVifOperandWords(data, size, position, registers.col, 4);
            case kMpg:
                return uploadMicroCode(code);
            default:
                return false;
        }
    }

    bool uploadMicroCode(VifCode code) {
        const uint32_t byteCount = vifCount256(code.num()) * 8;
        // Nine address bits keep start at 4088 or below, so kMicroSize - start is at least 8. With
        // start 4088 and NUM 2 (16 bytes), only the first 8 bytes are copied.
        const uint32_t start = (code.immediate() & 0x1FFu) * 8;
        if (memories.micro != nullptr) {
            const uint32_t length = start + byteCount > kMicroSize ? kMicroSize - start : byteCount;
            if (size - position >= length) {
                std::memcpy(memories.micro + start, data + position, length);
                if (memories.microGeneration != nullptr) {
                    memories.microGeneration->fetch_add(1);
                }
            }
        }
        // The full operand is skipped even when the copy was clipped or left out; landing past the
        // end of the buffer returns false and ends the walk.
        position += byteCount;
        return position <= size;
    }

    bool unpack(VifCode code) {
        const VifUnpackShape shape = decodeVifUnpack(code, registers);
        if (size - position < shape.inputSize) {
            return false;
        }
        if (memories.data != nullptr) {
            unpackVif0(shape, data + position, memories.data);
        }
        position += shape.inputSize;
        return true;
    }

    VifRegisters& registers;
    const VifMemories& memories;
    const uint8_t* data;
    uint64_t size;
    uint64_t position = 0;
};
}  // namespace

void runVif0Codes(const VifBindings& bindings, const uint8_t* data, uint32_t size) {
    Vif0Interpreter(bindings, data, size).run();
}
