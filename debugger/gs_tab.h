#pragma once
// The "GS" tab: the privileged registers, the drawing state, both drawing
// contexts and the GS history with its pause, clear and dump controls.

#include <array>
#include <string>
#include <vector>

#include "debugger/debug_dumps.h"

class PS2Runtime;

struct GsTabView {
    GsDumpInput data;
    bool paused = false;
};
GsTabView collectGsTabView(PS2Runtime& runtime);

// The frame index of the newest entry, 0 without entries.
uint32_t latestGsHistoryFrame(const std::vector<GSHistoryEntry>& history);
// One "gs_history" table row of sixteen cells.
std::array<std::string, 16> gsHistoryRowCells(const GSHistoryEntry& entry);
// The text lines of a context's tree node, TEST excluded.
std::vector<std::string> gsContextLines(const GSContext& context);

// What the user asked for this frame.
struct GsTabActions {
    bool clearHistory = false;
    bool togglePause = false;
    bool dump = false;
};
GsTabActions drawGsPanel(GsTabView& view);
void drawGsTab(PS2Runtime& runtime);
