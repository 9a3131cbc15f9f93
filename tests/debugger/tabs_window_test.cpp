// Every tab drawn from made-up snapshots in a real window under Xvfb; each
// frame is kept as debugger_shots/<tab>.png beside the test for a look.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/png_files.h"
#include "debugger/debugger_ui.h"
#include "debugger/ee_tabs.h"
#include "debugger/frame_tabs.h"
#include "debugger/gs_tab.h"
#include "debugger/imgui_raylib.h"
#include "tests/debugger/debugger_window_environment.h"
#include "debugger/io_tabs.h"
#include "debugger/iop_tabs.h"
#include "debugger/logs_tab.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "runtime/ps2_runtime.h"

namespace {

// Draws each tab's panel in one shared window and takes the tab as drawn when enough bright pixels
// reach the screen. A test prepares a view or a PS2Runtime, then hands drawTabShot a tab label and
// a lambda that calls the panel. drawTabShot runs four frames, counts the bright pixels of the
// last, saves it as a PNG and returns the count for expectDrawn. Window and ImGui context come
// from the global environment, so they must be up before a test body runs.
constexpr int kWidth = 800;
constexpr int kHeight = 640;
// drawTabShot compares its label with these by strcmp, so a label that is not listed here would
// match no tab and its draw function would never run.
constexpr const char* kTabs[] = {"CPU", "Threads", "Kernel", "IOP/SIF", "RPC History", "PAD",
                                 "File/CD", "GS", "DMA/IO", "Logs", "Memory"};

// Registers during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may do so.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DebuggerWindowEnvironment(kWidth, kHeight, "Halvorsund debugger tabs"));

struct Shot {
    int brightPixels = 0;
};

// Draws the debugger window with one tab selected and its body from draw;
// the last of a few frames is kept, once the tab bar has settled on the
// selection and the tables have measured their columns.
Shot drawTabShot(const char* selected, const std::function<void()>& draw) {
    Shot shot;
    constexpr int kFrames = 4;
    for (int frame = 0; frame < kFrames; ++frame) {
        BeginDrawing();
        ClearBackground(Color{40, 70, 40, 255});
        imguiRaylibBegin();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(780, 620));
        ImGui::Begin("Runtime Debugger", nullptr, ImGuiWindowFlags_MenuBar);
        if (ImGui::BeginMenuBar()) {
            ImGui::MenuItem("Registers", nullptr, true);
            ImGui::EndMenuBar();
        }
        if (ImGui::BeginTabBar("debug-tabs")) {
            for (const char* tab : kTabs) {
                const bool chosen = std::strcmp(tab, selected) == 0;
                // Selection is requested in frame 0 alone, and ImGui keeps it for the later
                // frames. The tab bar's state outlives a shot, so the previous shot's tab can
                // still be open at first; the check on chosen keeps this body from being drawn
                // under it.
                if (ImGui::BeginTabItem(tab, nullptr, chosen && frame == 0 ? ImGuiTabItemFlags_SetSelected : 0)) {
                    if (chosen) draw();
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
        ImGui::End();
        imguiRaylibEnd();
        // Flushes the queued rlgl batch; vertices still waiting in it would be missing from the
        // image read back below.
        rlDrawRenderBatchActive();
        if (frame == kFrames - 1) {
            // The read-back comes before EndDrawing, which swaps the buffers, after which the back
            // buffer need not hold this frame.
            Image screen = LoadImageFromScreen();
            const auto* pixels = static_cast<const uint8_t*>(screen.data);
            for (int i = 0; i < screen.width * screen.height; ++i) {
                // Four bytes per pixel, red first. All three colours must pass 200, so light text
                // counts but the background of 40, 70, 40 does not.
                if (pixels[i * 4] > 200 && pixels[i * 4 + 1] > 200 && pixels[i * 4 + 2] > 200) ++shot.brightPixels;
            }
            std::filesystem::create_directories("debugger_shots");
            std::string name = selected;
            // A slash would turn the name into a path through a directory that was not created:
            // IOP/SIF becomes IOP_SIF, and likewise RPC History becomes RPC_History.
            std::replace(name.begin(), name.end(), '/', '_');
            std::replace(name.begin(), name.end(), ' ', '_');
            savePngRgba(("debugger_shots/" + name + ".png").c_str(), static_cast<uint32_t>(screen.width),
                        static_cast<uint32_t>(screen.height), pixels);
            UnloadImage(screen);
        }
        EndDrawing();
    }
    return shot;
}

EeSchedulerSnapshot schedulerSnapshot() {
    EeSchedulerSnapshot snapshot;
    snapshot.eeClock = 123456789;
    snapshot.sliceEnd = 123460000;
    snapshot.nextEventCycle = 123470000;
    snapshot.currentThreadId = 2;
    // The rows cover different states: thread 1 waits on semaphore 5, which is in the list below,
    // thread 2 runs and matches currentThreadId, thread 3 sleeps and thread 4 is dormant.
    const struct {
        uint32_t id;
        uint8_t status;
        uint8_t wait;
        uint32_t waitId;
    } rows[] = {{1, 2, 2, 5}, {2, 0, 0, 0}, {3, 2, 1, 0}, {4, 5, 0, 0}};
    for (const auto& row : rows) {
        EeThreadSnapshot thread;
        thread.id = row.id;
        thread.status = row.status;
        thread.waitKind = row.wait;
        thread.waitId = row.waitId;
        thread.pc = 0x00100200 + row.id * 0x40;
        thread.ra = 0x00100100;
        thread.sp = 0x01FF0000 - row.id * 0x1000;
        thread.gp = 0x00108DE0;
        thread.entry = 0x00100180;
        thread.stack = 0x01F00000;
        thread.stackSize = 0x4000;
        thread.creationGp = 0x00108DE0;
        thread.initialPriority = 10 + static_cast<int32_t>(row.id);
        thread.currentPriority = 10 + static_cast<int32_t>(row.id);
        snapshot.threads.push_back(thread);
    }
    snapshot.semaphores = {{5, 0, 1, 1}, {6, 3, 8, 0}};
    snapshot.eventFlags = {{2, 0x11, 0x01, 0x3, 1}};
    return snapshot;
}

class DebuggerTabs : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body. Without a window the
    // environment has not set ImGui up, so drawing must not start.
    void SetUp() override { ASSERT_TRUE(IsWindowReady()) << "run under xvfb-run"; }

    static void expectDrawn(const Shot& shot) { EXPECT_GT(shot.brightPixels, 500) << "the tab drew its text"; }
};

TEST_F(DebuggerTabs, CpuThreadsAndKernel) {
    CpuTabView cpu;
    cpu.pc = 0x00100A40;
    cpu.ra = 0x001007A8;
    cpu.sp = 0x01FDFFD0;
    cpu.gp = 0x00108DE0;
    cpu.hasThread = true;
    // Element 1 is thread 2, the running one; it is copied before the temporary snapshot ends with
    // the statement.
    cpu.thread = schedulerSnapshot().threads[1];
    for (uint32_t reg = 0; reg < 32; ++reg) {
        cpu.gpr[reg].u32[0] = reg * 0x1111;
        // Register 4 alone has its highest word set, so one row shows a non-zero upper half beside
        // its low word, 4 * 0x1111 = 0x4444.
        cpu.gpr[reg].u32[3] = reg == 4 ? 0xDEADBEEF : 0;
    }
    cpu.cop0 = {0x70030C13, 0x00000400, 0x00100A3C, 0x0001E240, 0, 0};
    expectDrawn(drawTabShot("CPU", [&] { drawCpuPanel(cpu, true); }));
    const EeSchedulerSnapshot snapshot = schedulerSnapshot();
    expectDrawn(drawTabShot("Threads", [&] { drawThreadsPanel(snapshot); }));
    expectDrawn(drawTabShot("Kernel", [&] { drawKernelPanel(snapshot); }));
}

TEST_F(DebuggerTabs, IopSifAndRpcHistory) {
    IopSifView iop;
    iop.iop.services = {{"libsd", {0x80000701}, true, {{"requests", 41, false}, {"lastVoice", 0x17, true}}},
                        {"mcserv", {0x80000400}, true, {{"calls", 12, false}}},
                        {"dbcman", {}, false, {{"pads", 2, false}}}};
    iop.iop.messages = {"[IOP:HLE] fallback module='cdrom0:\\IRX\\LIBSD.IRX;1' physical IRX unavailable; using "
                        "registered HLE provider"};
    iop.modules = {{1, "rom0:SIO2MAN", "rom0:sio2man", 1, 1}, {2, "cdrom0:\\IRX\\LIBSD.IRX;1", "irx/libsd.irx", 2, 1}};
    iop.moduleLogs = 2;
    iop.nextModuleId = 3;
    iop.sifInitialized = true;
    iop.nextRpcId = 4;
    SifServerRow server{0x80000400, 0x00210000, true, {}};
    // Read as little-endian, these two bytes put 0x00001240 at offset 4 of the record.
    server.bytes[4] = 0x40;
    server.bytes[5] = 0x12;
    iop.servers = {server, {0x80000701, 0, false, {}}};
    // The second client names a sid that no service above owns, so the panel also meets an unknown
    // server.
    iop.clients = {{0x00300000, {false, 2, 0x80000400}, true, {}}, {0x00300040, {true, 1, 0x12345678}, true, {}}};
    expectDrawn(drawTabShot("IOP/SIF", [&] { drawIopSifPanel(iop); }));

    RpcHistoryView history;
    history.iop = iop.iop;
    const char* kinds[] = {"CallRpc", "CallRpc", "BindRpc", "InitRpc"};
    const uint32_t flags[] = {kSifRpcUnhandled | kSifRpcFallbackZero, kSifRpcHle | kSifRpcCallback, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        SifRpcEvent event;
        // Counts down from 4 to 1, newest first, the order in which collectRpcHistoryView returns
        // events.
        event.seq = 4 - i;
        event.kind = kinds[i];
        event.sid = 0x80000400;
        event.rpc = i;
        event.pc = 0x00104000 + i * 8;
        event.send = 0x00220000;
        event.sendSize = 16;
        event.recv = 0x00230000;
        event.recvSize = 64;
        event.flags = flags[i];
        event.sendPreviewLength = 3;
        event.sendPreview = {0x01, 0x02, 0xFF};
        history.events.push_back(event);
    }
    history.nextSeq = 4;
    RpcHistoryFilters filters;
    // The default is true and would leave the tracer with the first event alone; with it off, the
    // handled CallRpc passes as well.
    filters.onlyUnhandled = false;
    expectDrawn(drawTabShot("RPC History", [&] { drawRpcHistoryPanel(history, filters); }));
}

TEST_F(DebuggerTabs, PadAndFileCd) {
    PadDebugSnapshot pad;
    pad.overrideActive = 1;
    pad.overrideButtons = 0xBFFF;
    pad.overrideLx = pad.overrideLy = pad.overrideRx = pad.overrideRy = 0x80;
    pad.ports[0].open = 1;
    pad.ports[0].analog = 1;
    pad.ports[0].sourceOverride = 1;
    pad.ports[0].buttonsRaw = 0xEFEF;
    pad.ports[0].buttonMask = 0xFFFF;
    pad.ports[0].readCount = 301;
    pad.ports[0].lastReadOk = 1;
    pad.ports[0].lastReadBytes = {0x00, 0x73, 0xEF, 0xEF, 0x80, 0x80, 0x80, 0x80};
    pad.ports[1].buttonsRaw = 0xFFFF;
    expectDrawn(drawTabShot("PAD", [&] { drawPadPanel(pad); }));

    FileCdView files;
    files.paths.elfPath = "/games/pellowmire/KOVA.04E";
    files.paths.elfDirectory = "/games/pellowmire";
    files.paths.hostRoot = "/games/pellowmire";
    files.paths.cdRoot = "/games/pellowmire/disc";
    files.paths.mcRoot = "/home/player/.local/share/vorlane-recomp/mc0";
    files.files = {{3, "cdrom0", "\\DATA\\MAP.BIN;1"}, {4, "host0", "log.txt"}};
    files.cd.initialized = true;
    files.cd.registeredFiles = {{"\\DATA\\MAP.BIN;1", L"/games/pellowmire/disc/DATA/MAP.BIN", 10240, 0x100, 5}};
    files.cards.ports[0] = {0, "/SAVE", true, "/home/player/.local/share/vorlane-recomp/mc0"};
    files.cards.ports[1] = {1, "", false, "/home/player/.local/share/vorlane-recomp/mc0_slot"};
    expectDrawn(drawTabShot("File/CD", [&] { drawFileCdPanel(files); }));
}

TEST_F(DebuggerTabs, GsLogsDmaIoAndMemory) {
    GsTabView gs;
    gs.data.privileged.pmode = 0x66;
    gs.data.privileged.display1 = 0x001DF9FF0182227CULL;
    gs.data.state.contexts[0].frame = {0, 10, 0, 0};
    gs.data.state.contexts[0].tex0.tw = 8;
    gs.data.state.contexts[0].tex0.th = 7;
    for (uint64_t sequence = 1; sequence <= 6; ++sequence) {
        GSHistoryEntry entry;
        entry.sequence = sequence;
        entry.frame = static_cast<uint32_t>(sequence / 3);
        // Six entries reach all five kinds, as 1, 2, 3, 4, 0, 1, while sequence / 3 gives the
        // frames 0, 0, 1, 1, 1, 2, so the newest frame is 2.
        entry.kind = static_cast<GSHistoryKind>(sequence % 5);
        entry.registerId = 0x4C;
        entry.registerValue = 0xA0000;
        entry.maxX = 640.0f;
        entry.maxY = 448.0f;
        entry.maxA = 128;
        gs.data.history.push_back(entry);
    }
    gs.data.latestFrame = latestGsHistoryFrame(gs.data.history);
    expectDrawn(drawTabShot("GS", [&] { drawGsPanel(gs); }));

    for (int line = 0; line < 3; ++line) {
        // drawLogsTab takes no argument, so the lines have to reach it through the process-wide
        // ring.
        runtimeLogRing().append("[VU1 reserved upper] cycle=" + std::to_string(line * 17) + " pc=0x40\n");
    }
    expectDrawn(drawTabShot("Logs", [] { drawLogsTab(); }));

    auto runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    runtime->memory.writeRegisterRaw(0x10009000, 0x00000185);
    runtime->memory.writeRegisterRaw(0x10009010, 0x00234560);
    std::memcpy(runtime->memory.rdram() + 0x100000, "Halvorsund memory view", 22);
    // Lives outside the lambda, so what drawMemoryTab keeps in it lasts through all four frames.
    DebugUiState state;
    expectDrawn(drawTabShot("DMA/IO", [&] { drawDmaIoTab(*runtime); }));
    expectDrawn(drawTabShot("Memory", [&] { drawMemoryTab(*runtime, state); }));
}

}  // namespace
