/*
 * Runs a buffer of VIF codes for VU1: each word is traced, noted in the registers and executed,
 * with one read position shared by the handlers. Register codes prepare state that later UNPACKs
 * and program starts use, so the order in the buffer matters. DIRECT data goes to the outlet; an
 * image transfer cut short is remembered in the path state, so a later DIRECT can resume it, even
 * in another call with the same state. A handler that runs out of operands returns false, which
 * ends the walk.
 */
#include "vu/vif/vif1_interpreter.h"

#include <chrono>
#include <cstring>

#include "vu/vif/vif_code.h"
#include "vu/vif/vif_diagnostics.h"
#include "vu/vif/vif_gif_tags.h"
#include "vu/vif/vif_unpack.h"

namespace {
constexpr uint32_t kMicroSize = 16384;
constexpr uint32_t kAddressMask = 0x3FF;
constexpr uint32_t kDirectMaximum = 65536;

class Vif1Interpreter {
public:
    // bindings.paths and bindings.outlet are dereferenced here, so both must be set even for a
    // buffer without DIRECT or program starts. The members are references, so what they refer to
    // must outlive the walk.
    Vif1Interpreter(const VifBindings& bindings, const uint8_t* data, uint32_t size)
        : registers(bindings.registers),
          memories(bindings.memories),
          paths(*bindings.paths),
          outlet(*bindings.outlet),
          data(data),
          size(size) {}

    void run() {
        while (position + 4 <= size) {
            const VifCode code{loadVifWord(data + position)};
            // Traced before position moves, so the trace shows the offset of the code word itself.
            traceVif1Code(position, code);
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
            case kStcycl:
                registers.cycle = code.immediate();
                return true;
            case kOffset:
                registers.ofst = code.immediate() & kAddressMask;
                // OFFSET restarts double buffering at the first buffer: with the flag clear and
                // TOPS at BASE, the next program start gets BASE and moves TOPS on to BASE + OFST.
                registers.stat &= ~vif_stat::kDoubleBuffer;
                registers.tops = registers.base & kAddressMask;
                return true;
            case kBase:
                // TOPS keeps its value here; a new BASE reaches it only at the next OFFSET or
                // program start.
                registers.base = code.immediate() & kAddressMask;
                return true;
            case kItop:
                registers.itops = code.immediate() & kAddressMask;
                return true;
            case kStmod:
                registers.mode = code.immediate() & 3u;
                return true;
            case kMskpath3:
                maskPath3(code);
                return true;
            case kMark:
                registers.stat |= vif_stat::kMark;
                registers.mark = code.immediate();
                return true;
            case kMscal:
            case kMscalf: {
                // The step must precede the start: the program receives the buffer that was just
                // filled, while TOPS already points at the other one for the UNPACKs that follow.
                const DoubleBufferStep step = stepDoubleBuffer();
                outlet.startMicroProgram(code.immediate() * 8, step.top, step.itop);
                return true;
            }
            case kMscnt: {
                const DoubleBufferStep step = stepDoubleBuffer();
                outlet.continueMicroProgram(step.top, step.itop);
                return true;
            }
            case kStmask:
                return loadVifOperandWords(data, size, position, &registers.mask, 1);
            case kStrow:
                return loadVifOperandWords(data, size, position, registers.row, 4);
            case kStcol:
                return loadVifOperandWords(data, size, position, registers.col, 4);
            case kMpg:
                return uploadMicroCode(code);
            case kDirect:
            case kDirectHL:
                return sendDirect(code, command == kDirectHL);
            default:
                return true;  // NOP, the flushes and unknown codes
        }
    }

    void maskPath3(VifCode code) {
        // The old state is kept because only the change from masked to unmasked releases PATH3;
        // unmasking twice releases it once. The new state is stored before the outlet is called.
        const bool wasMasked = paths.path3Masked != 0;
        paths.path3Masked = (code.immediate() & 0x8000u) != 0 ? 1 : 0;
        if (wasMasked && paths.path3Masked == 0) {
            outlet.releasePath3();
        }
    }

    struct DoubleBufferStep {
        uint32_t top;
        uint32_t itop;
    };

    DoubleBufferStep stepDoubleBuffer() {
        // Takes the current TOPS and ITOPS for the program, then flips to the other buffer. With
        // BASE 0, OFST 0x100 and the flag clear, the first step returns top 0 and sets TOPS to
        // 0x100; the second returns 0x100 and sets TOPS back to 0.
        const DoubleBufferStep step{registers.tops & kAddressMask, registers.itops & kAddressMask};
        registers.top = step.top;
        registers.itop = step.itop;
        const bool secondBuffer = (registers.stat & vif_stat::kDoubleBuffer) != 0;
        registers.tops = (registers.base + (secondBuffer ? 0 : registers.ofst)) & kAddressMask;
        registers.stat ^= vif_stat::kDoubleBuffer;
        return step;
    }

    bool uploadMicroCode(VifCode code) {
        const uint32_t byteCount = vifCount256(code.num()) * 8;
        const uint32_t start = code.immediate() * 8;
        // The immediate can address far beyond micro memory, so start is checked before kMicroSize
        // - start is formed, which would otherwise wrap. An upload starting outside is skipped,
        // yet its operand bytes are still consumed below.
        if (memories.micro != nullptr && start < kMicroSize) {
            const uint32_t length = start + byteCount > kMicroSize ? kMicroSize - start : byteCount;
            // Unchanged code keeps the generation, so prepared translations stay valid.
            if (size - position >= length && std::memcmp(memories.micro + start, data + position, length) != 0) {
                std::memcpy(memories.micro + start, data + position, length);
                if (memories.microGeneration != nullptr) {
                    memories.microGeneration->fetch_add(1);
                }
            }
        }
        position += byteCount;
        return position <= size;
    }

    bool sendDirect(VifCode code, bool directHL) {
        // An immediate of 0 asks for the maximum of 65536 quadwords, so 16 * quadwords stays at 1
        // MiB or less and fits 32 bits.
        const uint64_t asked = code.immediate() == 0 ? kDirectMaximum : code.immediate();
        // Only whole quadwords count. If 10 are asked and 70 bytes are left, 4 are sent, the 6
        // trailing bytes stay unread and the false result ends the walk.
        const uint64_t available = (size - position) / 16;
        const uint64_t quadwords = asked < available ? asked : available;
        if (quadwords > 0) {
            sendPath2(data + position, static_cast<uint32_t>(quadwords), directHL);
        }
        position += 16 * quadwords;
        return asked <= available;
    }

    void sendPath2(const uint8_t* rest, uint32_t quadwords, bool directHL) {
        // Data owed to a cut image transfer comes first and has no tag of its own. With 5
        // quadwords owed and 8 arriving, 5 continue the image and the last 3 are submitted as a
        // new packet that starts with its own GIFtag.
        if (paths.path2Remaining > 0) {
            const uint32_t owed = static_cast<uint32_t>(paths.path2Remaining);
            const uint32_t continued = quadwords < owed ? quadwords : owed;
            sendDirectImageContinuation(rest, continued);
            rest += 16u * continued;
            quadwords -= continued;
        }
        if (quadwords == 0) {
            return;
        }
        outlet.submitPath2(rest, 16u * quadwords, directHL);
        // Only the newly submitted part is scanned, since the continuation has already settled its
        // own count. The DIRECT or DIRECTHL kind is stored with the debt so that later pieces go
        // out as the same kind, whichever code carries them.
        const uint32_t missing = missingImageQuadwords(rest, 16u * quadwords);
        if (missing != 0) {
            paths.path2Remaining = static_cast<int32_t>(missing);
            paths.path2DirectHL = directHL ? 1 : 0;
        }
    }

    // The next quadwords of a cut IMAGE transfer, behind a GIFtag of their own.
    void sendDirectImageContinuation(const uint8_t* rest, uint32_t quadwords) {
        const uint32_t owed = static_cast<uint32_t>(paths.path2Remaining);
        std::vector<uint8_t>& staging = paths.path2Staging;
        const size_t packetSize = 16 + 16 * static_cast<size_t>(quadwords);
        // The staging buffer is kept between calls and only grown here, so it may be longer than
        // this packet; packetSize, not its size, is what gets submitted.
        if (staging.size() < packetSize) {
            staging.resize(packetSize, 0);
        }
        // The end-of-packet bit is set only on the piece that pays off the whole debt. With 5 owed
        // and 2 arriving, this tag covers 2 quadwords without the bit and 3 stay owed.
        const uint64_t tag = imageGifTag(quadwords, quadwords == owed);
        const uint64_t high = 0;
        std::memcpy(staging.data(), &tag, 8);
        std::memcpy(staging.data() + 8, &high, 8);
        std::memcpy(staging.data() + 16, rest, 16 * static_cast<size_t>(quadwords));
        outlet.submitPath2(staging.data(), static_cast<uint32_t>(packetSize), paths.path2DirectHL != 0);
        // The caller caps quadwords at the owed count, so this cannot go below zero.
        paths.path2Remaining = static_cast<int32_t>(owed - quadwords);
        if (paths.path2Remaining == 0) {
            paths.path2DirectHL = 0;
        }
    }

    bool unpack(VifCode code) {
        const VifUnpackShape shape = decodeVifUnpack(code, registers);
        // A cut UNPACK writes nothing at all: the whole input is required before the first
        // quadword is stored.
        if (size - position < shape.inputSize) {
            return false;
        }
        if (memories.data != nullptr) {
            unpackVif1(shape, data + position, registers, memories.data);
        }
        // The input is skipped even when no data memory is bound, so the next code is still read
        // from the right place.
        position += shape.inputSize;
        return true;
    }

    VifRegisters& registers;
    const VifMemories& memories;
    Vif1PathState& paths;
    Vif1Outlet& outlet;
    const uint8_t* data;
    uint64_t size;
    uint64_t position = 0;
};
}  // namespace

void runVif1Codes(const VifBindings& bindings, const uint8_t* data, uint32_t size) {
    // The clock is read only while profiling is on. The measured time covers the whole walk,
    // including the work the outlet does inside its calls.
    if (!vif1ProfilingOn()) {
        Vif1Interpreter(bindings, data, size).run();
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    Vif1Interpreter(bindings, data, size).run();
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    addVif1ProfileSample(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
}
