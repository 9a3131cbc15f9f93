#pragma once
// The runtime debugger: an ImGui window over the game picture with tabs over
// the runtime's state, attached by main through the runtime's debug-overlay
// callbacks and drawn on the main thread inside the host loop's frame.

#include <cstdint>

class PS2Runtime;

// Owned by main for the whole run; the overlay callbacks get its address.
struct DebugUiState {
    uint8_t initialized = 0;
    uint8_t windowOpen = 1;     // F1 and the window's close button toggle it
    uint8_t showRegisters = 1;  // the "Registers" menu item
    uint32_t memoryAddress = 0x100000;
    uint32_t memoryBytes = 256;  // kept within 16..4096
};

void debugUiInit(DebugUiState& state);
void debugUiDraw(DebugUiState& state, PS2Runtime& runtime);
void debugUiShutdown(DebugUiState& state);

// The overlay callbacks: userData is the DebugUiState.
void debugUiInitCallback(PS2Runtime* runtime, void* userData);
void debugUiDrawCallback(PS2Runtime* runtime, void* userData);
void debugUiShutdownCallback(PS2Runtime* runtime, void* userData);
