#pragma once
// The two tabs the debugger frame draws itself: "DMA/IO" and "Memory".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PS2Memory;
class PS2Runtime;
struct DebugUiState;

struct IoRegisterRow {
    const char* name;
    uint32_t address;
};
extern const std::array<IoRegisterRow, 21> kDebugIoRegisters;

// The register as the guest's read returns it (a channel control register
// reads STR as 0), without that read's side effects.
uint32_t debugIoRegisterValue(const PS2Memory& memory, uint32_t address);

// The Memory tab's byte count, within 16..4096.
uint32_t clampMemoryViewBytes(uint32_t bytes);
// The hex view's lines: rows of 16 bytes from the address with its low four
// bits cleared, each row translated on its own.
std::vector<std::string> memoryViewLines(uint8_t* rdram, uint32_t address, uint32_t bytes);

void drawDmaIoTab(PS2Runtime& runtime);
void drawMemoryTab(PS2Runtime& runtime, DebugUiState& state);
