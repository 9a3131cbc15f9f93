#pragma once
// One VIF code word and the little-endian reads of its operands.

#include <cstdint>
#include <cstring>

#include "vu/vif_registers.h"

struct VifCode {
    uint32_t raw;

    uint32_t immediate() const { return raw & 0xFFFFu; }
    uint32_t num() const { return (raw >> 16) & 0xFFu; }
    uint32_t command() const { return (raw >> 24) & 0x7Fu; }
    bool interrupt() const { return (raw & 0x80000000u) != 0; }
};

namespace vif_command {
constexpr uint32_t kNop = 0x00;
constexpr uint32_t kStcycl = 0x01;
constexpr uint32_t kOffset = 0x02;
constexpr uint32_t kBase = 0x03;
constexpr uint32_t kItop = 0x04;
constexpr uint32_t kStmod = 0x05;
constexpr uint32_t kMskpath3 = 0x06;
constexpr uint32_t kMark = 0x07;
constexpr uint32_t kFlushe = 0x10;
constexpr uint32_t kFlush = 0x11;
constexpr uint32_t kFlusha = 0x13;
constexpr uint32_t kMscal = 0x14;
constexpr uint32_t kMscalf = 0x15;
constexpr uint32_t kMscnt = 0x17;
constexpr uint32_t kStmask = 0x20;
constexpr uint32_t kStrow = 0x30;
constexpr uint32_t kStcol = 0x31;
constexpr uint32_t kMpg = 0x4A;
constexpr uint32_t kDirect = 0x50;
constexpr uint32_t kDirectHL = 0x51;
constexpr uint32_t kUnpackFirst = 0x60;
}  // namespace vif_command

namespace vif_stat {
constexpr uint32_t kMark = 0x40;
constexpr uint32_t kDoubleBuffer = 0x80;
constexpr uint32_t kInterrupt = 0x800;
}  // namespace vif_stat

inline uint32_t loadVifWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// NUM of the code as a count where 0 stands for 256.
inline uint32_t vifCount256(uint32_t num) { return num == 0 ? 256u : num; }

// NUM, CODE and the interrupt bit are taken from every code before it runs.
inline void noteVifCode(VifRegisters& registers, VifCode code) {
    registers.num = code.num();
    registers.code = code.raw;
    if (code.interrupt()) {
        registers.stat |= vif_stat::kInterrupt;
    }
}

// STMASK, STROW and STCOL: false when the buffer lacks the operand words.
inline bool loadVifOperandWords(const uint8_t* data, uint64_t size, uint64_t& position, uint32_t* target,
                                uint32_t words) {
    if (size - position < 4ull * words) {
        return false;
    }
    std::memcpy(target, data + position, 4ull * words);
    position += 4ull * words;
    return true;
}
