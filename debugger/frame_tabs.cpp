/*
 * Draws a table of hardware registers and a hex view of guest memory, both read anew on each draw.
 * The register table looks up each listed address and hides the start bit of channel control
 * registers. The memory tab edits the address and byte count held in DebugUiState, clamps the
 * count, and then prints lines built by memoryViewLines. Formatting is kept apart from drawing, so
 * the lines and values can be had without ImGui.
 */
#include "debugger/frame_tabs.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "common/guest_address_map.h"
#include "debugger/debugger_ui.h"
#include "debugger/tab_widgets.h"
#include "runtime/ps2_runtime.h"

namespace {

// Bit 8 of a channel control register, the STR bit that debugIoRegisterValue clears.
constexpr uint32_t kChcrStart = 0x100;
constexpr uint32_t kMinimumViewBytes = 16;
constexpr uint32_t kMaximumViewBytes = 4096;
// Must stay a power of two, because memoryViewLines aligns the address with a mask made from it.
constexpr uint32_t kRowBytes = 16;

// Channel control registers are recognised by the end of their name in kDebugIoRegisters, so
// renaming such a row also changes the value shown for it.
bool isChannelControlRow(const IoRegisterRow& row) { return std::string_view(row.name).ends_with("_CHCR"); }

std::string memoryRowLine(uint8_t* rdram, uint32_t address) {
    // The whole row is resolved in one call, so a null result marks all 16 bytes as "<invalid>"
    // and the other rows are unaffected.
    const uint8_t* host = resolveGuestPointer(rdram, address, kRowBytes);
    if (host == nullptr) return formatText("%08X: <invalid>", address);
    uint8_t bytes[kRowBytes];
    std::memcpy(bytes, host, kRowBytes);
    std::string characters(kRowBytes, '.');
    for (uint32_t i = 0; i < kRowBytes; ++i) {
        // Only printable ASCII, 32 to 126, replaces the dots the string was filled with.
        if (bytes[i] >= 32 && bytes[i] <= 126) characters[i] = static_cast<char>(bytes[i]);
    }
    return formatText("%08X: %s |%s|", address, hexBytesWithBlanks(bytes, kRowBytes).c_str(), characters.c_str());
}

}  // namespace

const std::array<IoRegisterRow, 21> kDebugIoRegisters = {{
    {"D_STAT", 0x1000E010},     {"VIF0_STAT", 0x10003800}, {"VIF0_FBRST", 0x10003810}, {"VIF0_ERR", 0x10003830},
    {"VIF1_STAT", 0x10003C00},  {"VIF1_FBRST", 0x10003C10}, {"VIF1_ERR", 0x10003C30},  {"VIF0_CHCR", 0x10008000},
    {"VIF0_MADR", 0x10008010},  {"VIF0_QWC", 0x10008020},  {"VIF0_TADR", 0x10008030}, {"VIF1_CHCR", 0x10009000},
    {"VIF1_MADR", 0x10009010},  {"VIF1_QWC", 0x10009020},  {"VIF1_TADR", 0x10009030}, {"GIF_CHCR", 0x1000A000},
    {"GIF_MADR", 0x1000A010},   {"GIF_QWC", 0x1000A020},   {"GIF_TADR", 0x1000A030},  {"IPU_FROM_CHCR", 0x1000B000},
    {"IPU_TO_CHCR", 0x1000B400},
}};

// An address missing from the table returns its stored value unchanged. For a "_CHCR" row a stored
// 0x185 is returned as 0x085; the same value in a "_QWC" row stays 0x185.
uint32_t debugIoRegisterValue(const PS2Memory& memory, uint32_t address) {
    const uint32_t stored = memory.readRegisterRaw(address);
    const auto row = std::find_if(kDebugIoRegisters.begin(), kDebugIoRegisters.end(),
                                  [address](const IoRegisterRow& candidate) { return candidate.address == address; });
    return row != kDebugIoRegisters.end() && isChannelControlRow(*row) ? stored & ~kChcrStart : stored;
}

uint32_t clampMemoryViewBytes(uint32_t bytes) { return std::clamp(bytes, kMinimumViewBytes, kMaximumViewBytes); }

std::vector<std::string> memoryViewLines(uint8_t* rdram, uint32_t address, uint32_t bytes) {
    const uint32_t count = clampMemoryViewBytes(bytes);
    // Rounds up to whole rows: 20 bytes give (20 + 15) / 16 = 2 rows. The clamp before it keeps
    // the sum far from overflow and the result within 1..256.
    const uint32_t rows = (count + kRowBytes - 1) / kRowBytes;
    std::vector<std::string> lines;
    lines.reserve(rows);
    uint32_t rowAddress = address & ~(kRowBytes - 1);
    for (uint32_t row = 0; row < rows; ++row, rowAddress += kRowBytes) {
        lines.push_back(memoryRowLine(rdram, rowAddress));
    }
    return lines;
}

void drawDmaIoTab(PS2Runtime& runtime) {
    sectionHeading("DMA/VIF/GIF IO registers");
    if (!beginTable("ioregs", {"Name", "Addr", "Value"})) return;
    for (const IoRegisterRow& row : kDebugIoRegisters) {
        tableRow({row.name, hexWord(row.address), hexWord(debugIoRegisterValue(runtime.memory, row.address))});
    }
    ImGui::EndTable();
}

void drawMemoryTab(PS2Runtime& runtime, DebugUiState& state) {
    ImGui::InputScalar("Address", ImGuiDataType_U32, &state.memoryAddress, nullptr, nullptr, "%08X",
                       ImGuiInputTextFlags_CharsHexadecimal);
    uint32_t bytes = state.memoryBytes;
    ImGui::InputScalar("Bytes", ImGuiDataType_U32, &bytes, nullptr, nullptr, "%u");
    // Clamped before it is stored, so the state never keeps a typed value outside the range: 5
    // becomes 16.
    state.memoryBytes = clampMemoryViewBytes(bytes);
    const std::pair<const char*, uint32_t> jumps[] = {
        {"PC", runtime.debugPc}, {"SP", runtime.debugSp}, {"GP", runtime.debugGp}};
    for (const auto& [label, address] : jumps) {
        ImGui::SameLine();
        // The lines are built after the buttons, so a jump shows in the same frame.
        if (ImGui::Button(label)) state.memoryAddress = address;
    }
    ImGui::Separator();
    for (const std::string& line : memoryViewLines(runtime.memory.rdram(), state.memoryAddress, state.memoryBytes)) {
        // Drawn unformatted because the character column may hold a '%', which ImGui::Text would
        // take as a format.
        ImGui::TextUnformatted(line.c_str());
    }
}
