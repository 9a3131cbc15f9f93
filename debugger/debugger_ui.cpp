#include "debugger/debugger_ui.h"

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "debugger/ee_tabs.h"
#include "debugger/frame_tabs.h"
#include "debugger/gs_tab.h"
#include "debugger/imgui_raylib.h"
#include "debugger/io_tabs.h"
#include "debugger/iop_tabs.h"
#include "debugger/logs_tab.h"
#include "platform/platform.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr float kFirstWindowWidth = 780.0f;
constexpr float kFirstWindowHeight = 620.0f;

// The layout file while the debugger keeps one; empty without a data folder
// and once the file's place holds anything but a regular file.
std::string layoutPath;

// A file that is there and cannot be read (a FIFO, a denied permission, a
// read error, a link loop) still holds the user's layout: it is named, and
// this run's layout is kept from it.
void loadLayoutFile() {
    std::string layout;
    platform::FileOpenFailure failure;
    if (!platform::readRegularFile(layoutPath, layout, &failure) && !failure.missing) {
        std::fprintf(stderr, "[debugger] Layout file '%s' ignored: %s; the window layout of this run is not saved\n",
                     layoutPath.c_str(), failure.reason.c_str());
        layoutPath.clear();
        return;
    }
    ImGui::LoadIniSettingsFromMemory(layout.c_str(), layout.size());
}

// ImGui keeps its window layout beside the settings in the user's data
// folder; without one it keeps none rather than write into the working folder.
// ImGui never opens the file itself, as its plain open would wait on a FIFO
// there: the layout is read and written here.
void placeLayoutFile() {
    ImGui::GetIO().IniFilename = nullptr;
    layoutPath.clear();
    const std::filesystem::path folder = platform::userDataFolder();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (folder.empty() || error) return;
    layoutPath = (folder / "imgui.ini").string();
    loadLayoutFile();
}

// When ImGui asks for it (a while after the layout changed) and when the
// debugger ends, as ImGui would write its own file.
void saveLayoutFile() {
    ImGui::GetIO().WantSaveIniSettings = false;
    if (layoutPath.empty()) return;
    size_t size = 0;
    const char* layout = ImGui::SaveIniSettingsToMemory(&size);
    std::string refusal;
    if (platform::replaceRegularFileAtomically(layoutPath, std::string_view(layout, size), &refusal)) return;
    if (refusal.empty()) return;
    std::fprintf(stderr, "[debugger] Layout file '%s' not written: %s\n", layoutPath.c_str(), refusal.c_str());
    layoutPath.clear();
}

void drawTab(const char* label, PS2Runtime& runtime, DebugUiState& state,
             void (*draw)(PS2Runtime& runtime, DebugUiState& state)) {
    if (!ImGui::BeginTabItem(label)) return;
    draw(runtime, state);
    ImGui::EndTabItem();
}

void drawTabs(PS2Runtime& runtime, DebugUiState& state) {
    if (!ImGui::BeginTabBar("debug-tabs")) return;
    drawTab("CPU", runtime, state, [](PS2Runtime& r, DebugUiState& s) { drawCpuTab(r, s.showRegisters != 0); });
    drawTab("Threads", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawThreadsTab(r); });
    drawTab("Kernel", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawKernelTab(r); });
    drawTab("IOP/SIF", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawIopSifTab(r); });
    drawTab("RPC History", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawRpcHistoryTab(r); });
    drawTab("PAD", runtime, state, [](PS2Runtime&, DebugUiState&) { drawPadTab(); });
    drawTab("File/CD", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawFileCdTab(r); });
    drawTab("GS", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawGsTab(r); });
    drawTab("DMA/IO", runtime, state, [](PS2Runtime& r, DebugUiState&) { drawDmaIoTab(r); });
    drawTab("Logs", runtime, state, [](PS2Runtime&, DebugUiState&) { drawLogsTab(); });
    drawTab("Memory", runtime, state, drawMemoryTab);
    ImGui::EndTabBar();
}

}  // namespace

void debugUiInit(DebugUiState& state) {
    if (state.initialized != 0) return;
    imguiRaylibSetup(true);
    placeLayoutFile();
    state.initialized = 1;
}

void debugUiDraw(DebugUiState& state, PS2Runtime& runtime) {
    if (state.initialized == 0) return;
    if (IsKeyPressed(KEY_F1)) state.windowOpen = state.windowOpen != 0 ? 0 : 1;
    if (state.windowOpen == 0) return;
    imguiRaylibBegin();
    ImGui::SetNextWindowSize(ImVec2(kFirstWindowWidth, kFirstWindowHeight), ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin("Runtime Debugger", &open, ImGuiWindowFlags_MenuBar)) {
        if (ImGui::BeginMenuBar()) {
            bool showRegisters = state.showRegisters != 0;
            if (ImGui::MenuItem("Registers", nullptr, &showRegisters, true)) {
                state.showRegisters = showRegisters ? 1 : 0;
            }
            ImGui::EndMenuBar();
        }
        drawTabs(runtime, state);
    }
    ImGui::End();
    if (!open) state.windowOpen = 0;
    imguiRaylibEnd();
    if (ImGui::GetIO().WantSaveIniSettings) saveLayoutFile();
}

void debugUiShutdown(DebugUiState& state) {
    if (state.initialized == 0) return;
    saveLayoutFile();
    imguiRaylibShutdown();
    state.initialized = 0;
}

void debugUiInitCallback(PS2Runtime*, void* userData) { debugUiInit(*static_cast<DebugUiState*>(userData)); }

void debugUiDrawCallback(PS2Runtime* runtime, void* userData) {
    debugUiDraw(*static_cast<DebugUiState*>(userData), *runtime);
}

void debugUiShutdownCallback(PS2Runtime*, void* userData) { debugUiShutdown(*static_cast<DebugUiState*>(userData)); }
