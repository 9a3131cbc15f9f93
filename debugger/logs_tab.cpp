/*
 * Draws the Logs tab from a copy of the log ring taken at the start of each draw. The controls run
 * first and may empty that copy or change the filter and order, and the table then shows the
 * result in the same frame. Table and clipboard share one filtering step, so what is copied
 * matches what is listed. The settings live in a function-local static and keep their values
 * between draws.
 */
#include "debugger/logs_tab.h"

#include <algorithm>

#include <imgui.h>

#include "debugger/debug_dumps.h"
#include "debugger/tab_widgets.h"

namespace {

constexpr float kFilterWidth = 260.0f;
constexpr float kTableHeight = 430.0f;
constexpr float kSequenceColumnWidth = 80.0f;
// Distance from the bottom, in pixels, that still counts as being at the bottom.
constexpr float kBottomSlack = 4.0f;

struct LogsTabSettings {
    ImGuiTextFilter filter;
    bool autoScroll = true;
    bool wrap = false;
    bool latestFirst = false;
    DumpRecord dump;
};

LogsTabSettings& logsTabSettings() {
    static LogsTabSettings settings;
    return settings;
}

void drawControls(LogsTabSettings& settings, std::vector<RuntimeLogEntry>& entries, bool paused) {
    if (ImGui::Button("Clear logs")) {
        // Clears both the ring and this frame's copy; without the second step the table below
        // would show the old lines for one more frame.
        clearRuntimeLog();
        entries.clear();
    }
    ImGui::SameLine();
    // ImGui edits a local copy, and the ring's flag is set only when the box was clicked. The
    // "(paused)" mark above was drawn earlier, so it follows on the next draw.
    bool pause = paused;
    if (ImGui::Checkbox("Pause capture", &pause)) runtimeLogRing().setCapturePaused(pause);
    ImGui::SameLine();
    ImGui::Checkbox("Auto-scroll", &settings.autoScroll);
    ImGui::SameLine();
    ImGui::Checkbox("Wrap", &settings.wrap);
    ImGui::SameLine();
    ImGui::Checkbox("Latest first", &settings.latestFirst);
    settings.filter.Draw("Filter", kFilterWidth);
    ImGui::SameLine();
    if (ImGui::Button("Copy visible")) {
        ImGui::SetClipboardText(logCopyText(visibleLogEntries(entries, settings.filter, settings.latestFirst)).c_str());
    }
    ImGui::SameLine();
    if (ImGui::Button("Dump logs TXT")) {
        // The dump receives the entries unfiltered and in ring order, with the filter passed
        // alongside; latestFirst is not handed on. The captures by reference hold because runDump
        // calls the writer before it returns.
        runDump(settings.dump, "runtime_log", 0, [&](const std::filesystem::path& path, std::string& error) {
            return writeRuntimeLogDump(path, entries, &settings.filter, error);
        });
    }
    drawDumpRecord(settings.dump, "Last dump: %s");
}

void drawTable(const LogsTabSettings& settings, const std::vector<RuntimeLogEntry>& entries) {
    ImGui::Separator();
    if (!ImGui::BeginTable("runtime_logs", 2, kScrollingTableFlags | ImGuiTableFlags_ScrollX,
                           ImVec2(0.0f, kTableHeight))) {
        return;
    }
    ImGui::TableSetupColumn("Seq", ImGuiTableColumnFlags_WidthFixed, kSequenceColumnWidth);
    ImGui::TableSetupColumn("Text", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    for (const RuntimeLogEntry& entry : visibleLogEntries(entries, settings.filter, settings.latestFirst)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%llu", static_cast<unsigned long long>(entry.sequence));
        ImGui::TableNextColumn();
        if (settings.wrap) {
            ImGui::TextWrapped("%s", entry.text.c_str());
        } else {
            ImGui::TextUnformatted(entry.text.c_str());
        }
    }
    // Follows new lines only while the view is already at the bottom: with a maximum of 1000, a
    // position of 996 keeps following and 990 stays put. Newest-first order needs no following.
    // This must run before EndTable, while the table's own scrolling region is current.
    if (settings.autoScroll && !settings.latestFirst && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - kBottomSlack) {
        ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndTable();
}

}  // namespace

std::vector<RuntimeLogEntry> visibleLogEntries(const std::vector<RuntimeLogEntry>& entries,
                                               const ImGuiTextFilter& filter, bool latestFirst) {
    std::vector<RuntimeLogEntry> visible;
    for (const RuntimeLogEntry& entry : entries) {
        // The filter sees the text alone, so typing a sequence number does not find its line.
        if (filter.PassFilter(entry.text.c_str())) visible.push_back(entry);
    }
    if (latestFirst) std::reverse(visible.begin(), visible.end());
    return visible;
}

std::string logCopyText(const std::vector<RuntimeLogEntry>& entries) {
    std::string text;
    for (const RuntimeLogEntry& entry : entries) text += runtimeLogLine(entry);
    return text;
}

void drawLogsTab() {
    LogsTabSettings& settings = logsTabSettings();
    const bool paused = runtimeLogRing().isCapturePaused();
    // A private copy, so lines logged while the tab is drawn cannot disturb the loops over it.
    std::vector<RuntimeLogEntry> entries = snapshotRuntimeLog();
    sectionHeading("Runtime log ring buffer");
    ImGui::Text("Entries: %zu / %zu%s", entries.size(), RuntimeLogRing::kCapacity, paused ? " (paused)" : "");
    note("Captures RUNTIME_LOG(...) calls. Direct std::cerr/std::cout writes are still console-only unless routed "
         "through RUNTIME_LOG.");
    note("Aggressive call trace file: %s", callTraceFilePath().c_str());
    drawControls(settings, entries, paused);
    drawTable(settings, entries);
}
