#pragma once
// The debugger's text dumps: numbered file names in "ps2_debug_dumps" under
// the working folder, the runtime-log dump and the GS dump.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/runtime_log.h"
#include "gs/gs_history.h"
#include "gs/gs_privileged_regs.h"

struct ImGuiTextFilter;

// Hands out dump file names "<prefix>_frame_<frame as %08X>_<n as %04u>.txt".
// Each name is created empty and exclusively, so a dump never replaces a
// file: a number whose file already exists in the folder is skipped.
class DebugDumpNumbers {
public:
    // Creates the folder with its parents. Throws std::filesystem::filesystem_error
    // when the folder or the file cannot be created.
    std::filesystem::path reserve(const std::filesystem::path& folder, std::string_view prefix, uint32_t frame);

private:
    uint32_t last = 0;
};

// The working folder joined with "ps2_debug_dumps".
std::filesystem::path debugDumpFolder();
// The next name from the process-wide numbers, shared by both kinds of dump.
std::filesystem::path debugDumpPath(std::string_view prefix, uint32_t frame);
// The working folder joined with "ps2_log.txt"; only reported, never written.
std::string callTraceFilePath();

// "<sequence>\t<text>", with a line feed unless the text ends with one.
std::string runtimeLogLine(const RuntimeLogEntry& entry);

// Every entry that passes the filter (all without one), oldest first. False
// with the error text set when the file cannot be written.
bool writeRuntimeLogDump(const std::filesystem::path& path, const std::vector<RuntimeLogEntry>& entries,
                         const ImGuiTextFilter* filter, std::string& error);

struct GsDumpInput {
    GSPrivilegedRegs privileged{};
    GSDebugState state;
    std::vector<GSHistoryEntry> history;  // oldest first
    bool currentFrameOnly = false;
    bool drawsOnly = false;
    uint32_t latestFrame = 0;
};
bool writeGsDebugDump(const std::filesystem::path& path, const GsDumpInput& input, std::string& error);

// Whether a history row is shown under the two filters.
bool gsHistoryRowShown(const GSHistoryEntry& entry, bool currentFrameOnly, bool drawsOnly, uint32_t latestFrame);
