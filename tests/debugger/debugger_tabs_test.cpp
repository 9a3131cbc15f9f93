// What the tabs show, as text: the cells and lines their formatters build
// from snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/guest_address_map.h"
#include "debugger/ee_tabs.h"
#include "debugger/frame_tabs.h"
#include "debugger/gs_names.h"
#include "debugger/gs_tab.h"
#include "debugger/io_tabs.h"
#include "debugger/iop_tabs.h"
#include "runtime/ps2_memory.h"
#include "runtime/ps2_runtime.h"

namespace {

// Feeds snapshots, filled by hand or collected from a PS2Memory or PS2Runtime, to the debugger's
// formatters and compares the strings and rows that come back, so no window is needed. Some tests
// also rest on process-wide state: the published scratchpad, the SIF RPC state and the RPC event
// record. They fill that state before collecting, and their exact counts hold only if nothing else
// has filled it first.
TEST(MemoryTab, BytesStayWithin16And4096) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 16}, {15, 16}, {256, 256}, {4096, 4096}, {10000, 4096}};
    // 0 and 15 both rise to 16 and 10000 falls to 4096, while the upper limit itself passes
    // unchanged.
    for (const auto& [typed, stored] : cases) EXPECT_EQ(clampMemoryViewBytes(typed), stored) << typed;
}

// Gives each memory its own pattern, so a row's text tells where it was read: letters at RAM
// 0x100000, bytes from 0xF0 at RAM 0, digits in the scratchpad, zeros elsewhere.
class MemoryView : public ::testing::Test {
protected:
    void SetUp() override {
        rdram.assign(guest_map::kMainRamSize, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            rdram[0x100000 + i] = static_cast<uint8_t>(0x41 + i);
            rdram[i] = static_cast<uint8_t>(0xF0 + i);
            scratchpad[i] = static_cast<uint8_t>(0x30 + i);
        }
        publishScratchpad(scratchpad);
    }
    // Withdraws the array before the fixture that owns it goes away. RowsWithoutMemoryAreInvalid
    // has withdrawn it already, so a repeated call must be harmless.
    void TearDown() override { unpublishScratchpad(scratchpad); }

    std::vector<uint8_t> rdram;
    uint8_t scratchpad[guest_map::kScratchpadSize] = {};
};

TEST_F(MemoryView, RowsStartAlignedAndEachRowIsTranslatedOnItsOwn) {
    const std::string ramRow = "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|";
    const std::string lowRow = "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF  |................|";
    const std::string zeroRow = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |................|";
    const std::string padRow = "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F  |0123456789:;<=>?|";
    struct Case {
        uint32_t address;
        uint32_t bytes;
        std::vector<std::string> lines;
    };
    // The start is rounded down to 16, so 0x00100007 gives row 00100000, and 17 bytes are rounded
    // up to two rows. Labels keep the typed address while the bytes come from the translated one:
    // 0x20100000 and 0x80100000 both show RAM at 0x100000. In the last case the address wraps from
    // FFFFFFF0 to 00000000, and both rows show RAM offset 0.
    const Case cases[] = {
        {0x00100007, 16, {"00100000: " + ramRow}},
        {0x00100000, 17, {"00100000: " + ramRow, "00100010: " + zeroRow}},
        {0x20100000, 16, {"20100000: " + ramRow}},
        {0x80100000, 16, {"80100000: " + ramRow}},
        {0x70000000, 16, {"70000000: " + padRow}},
        {0xF0000000, 16, {"F0000000: " + padRow}},
        {0x50000000, 16, {"50000000: " + lowRow}},
        {0xFFFFFFF0, 32, {"FFFFFFF0: " + lowRow, "00000000: " + lowRow}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memoryViewLines(rdram.data(), c.address, c.bytes), c.lines) << std::hex << c.address;
    }
}

TEST_F(MemoryView, RowsWithoutMemoryAreInvalid) {
    EXPECT_EQ(memoryViewLines(nullptr, 0x100000, 16), std::vector<std::string>{"00100000: <invalid>"});
    unpublishScratchpad(scratchpad);
    // RAM is present here, so the row must turn invalid and not fall back to RAM bytes.
    EXPECT_EQ(memoryViewLines(rdram.data(), 0x70000000, 16), std::vector<std::string>{"70000000: <invalid>"});
}

TEST(DmaIoTab, ChannelControlReadsStrClearedWithoutStoringIt) {
    auto memory = std::make_unique<PS2Memory>();
    ASSERT_TRUE(memory->initialize());
    memory->writeRegisterRaw(0x10009000, 0x00000185);
    memory->writeRegisterRaw(0x10009010, 0x00000100);
    // Bit 8 is masked in the shown value alone: 0x185 without 0x100 is 0x85. The raw read that
    // follows proves the register kept it.
    EXPECT_EQ(debugIoRegisterValue(*memory, 0x10009000), 0x00000085u);
    EXPECT_EQ(memory->readRegisterRaw(0x10009000), 0x00000185u) << "the game thread still sees its own STR";
    EXPECT_EQ(debugIoRegisterValue(*memory, 0x10009010), 0x00000100u) << "only CHCR rows clear bit 8";
}

TEST(EeTabs, StatusAndWaitNames) {
    const char* statuses[] = {"RUN", "READY", "WAIT", "WAITSUSP", "SUSPEND", "DORMANT", "?", "?"};
    const char* waits[] = {"NONE", "SLEEP", "SEMA", "EVENT", "VSYNC", "EXTERNAL", "MPEG", "?"};
    for (uint8_t value = 0; value < 8; ++value) {
        EXPECT_STREQ(eeThreadStatusName(value), statuses[value]);
        EXPECT_STREQ(eeWaitKindName(value), waits[value]);
    }
}

TEST(EeTabs, ThreadRowsShowWaitsAndHi64ShowsTheUpperHalf) {
    // The stack cell joins a hex base with a decimal size, 0x4000 being 16384, and the priority
    // cell puts current before initial.
    EeThreadSnapshot semaWait;
    semaWait.id = 3;
    semaWait.status = 2;
    semaWait.waitKind = 2;
    semaWait.waitId = 5;
    semaWait.stack = 0x1F0000;
    semaWait.stackSize = 0x4000;
    semaWait.currentPriority = 10;
    semaWait.initialPriority = 12;
    const auto sema = threadRowCells(semaWait);
    EXPECT_EQ((std::vector<std::string>{sema[0], sema[1], sema[2], sema[3]}),
              (std::vector<std::string>{"3", "WAIT", "SEMA", "5"}));
    EXPECT_EQ(sema[9], "0x001F0000/16384");
    EXPECT_EQ(sema[11], "10/12");
    EeThreadSnapshot sleeping;
    sleeping.status = 2;
    sleeping.waitKind = 1;
    const auto sleep = threadRowCells(sleeping);
    EXPECT_EQ(sleep[2], "SLEEP");
    EXPECT_EQ(sleep[3], "0");

    // Word 0 is the lowest. Cell 2 takes word 1, and cell 3 joins words 3 and 2, the higher one
    // first.
    GuestQuadword value{};
    value.u32[0] = 0x11111111;
    value.u32[1] = 0x22222222;
    value.u32[2] = 0x33333333;
    value.u32[3] = 0x44444444;
    const auto cells = gprRowCells(31, value);
    EXPECT_EQ(cells[0], "r31");
    EXPECT_EQ(cells[2], "0x22222222");
    EXPECT_EQ(cells[3], "0x44444444_33333333");
}

TEST(EeTabs, CpuTabPrefersTheRunningThreadThenOneNotDormantThenTheFirst) {
    auto thread = [](uint32_t id, uint8_t status) {
        EeThreadSnapshot snapshot;
        snapshot.id = id;
        snapshot.status = status;
        return snapshot;
    };
    struct Case {
        int32_t running;
        std::vector<EeThreadSnapshot> threads;
        int expectedId;  // -1: none
    };
    // Id 2 wins as the running thread though its status is WAIT. Id 9 matches no thread, so the
    // choice falls to one whose status is not 5 (DORMANT), or to the first when all are dormant.
    // An empty list gives null, which the loop turns into -1.
    const Case cases[] = {
        {2, {thread(1, 1), thread(2, 2)}, 2},
        {9, {thread(1, 5), thread(2, 1)}, 2},
        {9, {thread(4, 5), thread(6, 5)}, 4},
        {0, {}, -1},
    };
    for (const Case& c : cases) {
        EeSchedulerSnapshot snapshot;
        snapshot.currentThreadId = c.running;
        snapshot.threads = c.threads;
        const EeThreadSnapshot* chosen = cpuTabThread(snapshot);
        EXPECT_EQ(chosen != nullptr ? static_cast<int>(chosen->id) : -1, c.expectedId) << "running " << c.running;
    }
}

TEST(FileCdTab, PathsAndDiscFileRows) {
    EXPECT_EQ(displayPath({}), "<empty>");
    EXPECT_EQ(displayPath("/games/disc.iso"), "/games/disc.iso");
    // The 10240 bytes fill 5 sectors of 2048. Starting at 0x100, the file gets 0x100 + 5 = 0x105
    // as its third cell, one past its last sector.
    CdStatusFile file{"\\DATA\\MAP.BIN;1", L"/disc/DATA/MAP.BIN", 10240, 0x100, 5};
    const auto cells = cdFileRowCells(file);
    EXPECT_EQ((std::vector<std::string>(cells.begin(), cells.end())),
              (std::vector<std::string>{"\\DATA\\MAP.BIN;1", "0x00000100", "0x00000105", "5", "10240",
                                        "/disc/DATA/MAP.BIN"}));
}

TEST(PadTab, PressedButtonsOfAnActiveLowWord) {
    // A cleared bit means pressed: 0xFFFE clears bit 0 (Select), and 0xEFEF clears bits 4 and 12
    // (Up and Triangle). Names are listed from the lowest bit up.
    const std::pair<uint16_t, const char*> cases[] = {
        {0xFFFF, "none"},
        {0xFFFE, "Select"},
        {0xBFFF, "Cross"},
        {0xEFEF, "Up, Triangle"},
        {0x0000, "Select, L3, R3, Start, Up, Right, Down, Left, L2, R2, L1, R1, Triangle, Circle, Cross, Square"},
    };
    for (const auto& [word, pressed] : cases) EXPECT_EQ(padPressedList(word), pressed) << std::hex << word;
    PadDebugPort port;
    EXPECT_STREQ(padSourceName(port), "fallback");
    port.sourceBackend = 1;
    EXPECT_STREQ(padSourceName(port), "backend");
    // sourceBackend is still 1 here, so the result shows that an override outranks the backend.
    port.sourceOverride = 1;
    EXPECT_STREQ(padSourceName(port), "override");
}

SifRpcEvent rpcEvent(const char* kind, uint32_t flags) {
    SifRpcEvent event;
    event.seq = 1;
    event.kind = kind;
    event.flags = flags;
    return event;
}

TEST(IopTabs, FlagNamesPreviewsAndServiceNames) {
    // Names run from the lowest bit up: 0x41 is bit 0 (nowait) and bit 6 (unhandled). Bit 5 has no
    // name, so the nine bits of 0x1FF give eight names.
    const std::pair<uint32_t, const char*> flagCases[] = {
        {0x41, "nowait,unhandled"},
        {0x20, ""},
        {0x1FF, "nowait,hle,callback,bad-client,server,unhandled,fallback-copy,fallback-zero"},
    };
    for (const auto& [flags, names] : flagCases) EXPECT_EQ(rpcFlagNames(flags), names) << std::hex << flags;

    std::array<uint8_t, kSifRpcPreviewBytes> bytes{0x01, 0xAB, 0x03, 0x04};
    EXPECT_EQ(rpcPreviewText(bytes, 3), "01 AB 03");
    EXPECT_EQ(rpcPreviewText(bytes, 0), "");

    zuno::iop::IopDebugSnapshot snapshot;
    // The id list may be empty, as for dbcman. The last flag of a metric selects hex, so 0x2A
    // prints as 0x2a but 12 stays decimal.
    snapshot.services = {{"libsd", {0x80000701}, false, {}},
                         {"mcserv", {0x80000400}, true, {{"calls", 12, false}, {"last", 0x2A, true}}},
                         {"dbcman", {}, true, {{"pads", 2, false}}}};
    EXPECT_EQ(serviceNameForSid(snapshot, 0x80000400), "mcserv");
    EXPECT_EQ(serviceNameForSid(snapshot, 0x80000701), "") << "an inactive owner names nothing";
    EXPECT_EQ(serviceNameForSid(snapshot, 0x12345678), "");
    EXPECT_EQ(serviceMetricsText(snapshot.services[1]), "calls=12, last=0x2a");
    EXPECT_EQ(serviceMetricsText(snapshot.services[0]), "-");
}

TEST(IopTabs, TracerAndHistoryFilters) {
    struct Case {
        SifRpcEvent event;
        bool onlyUnhandled;
        bool hideOthers;
        bool tracer;
        bool history;
    };
    // The tracer takes CallRpc events alone, so an unhandled BindRpc stays out even with no filter
    // set. onlyUnhandled narrows the tracer but not the history: the handled call in the second
    // row is hidden from one and shown in the other. A null kind is filtered like BindRpc.
    const Case cases[] = {
        {rpcEvent("CallRpc", kSifRpcUnhandled | kSifRpcFallbackZero), true, false, true, true},
        {rpcEvent("CallRpc", kSifRpcHle), true, false, false, true},
        {rpcEvent("CallRpc", kSifRpcHle), false, false, true, true},
        {rpcEvent("BindRpc", kSifRpcUnhandled), false, false, false, true},
        {rpcEvent("BindRpc", 0), false, true, false, false},
        {rpcEvent(nullptr, 0), false, true, false, false},
    };
    for (const Case& c : cases) {
        RpcHistoryFilters filters;
        filters.onlyUnhandled = c.onlyUnhandled;
        filters.hideBindRegisterInit = c.hideOthers;
        EXPECT_EQ(rpcTracerShows(c.event, filters), c.tracer) << (c.event.kind ? c.event.kind : "(none)");
        EXPECT_EQ(rpcHistoryShows(c.event, filters), c.history) << (c.event.kind ? c.event.kind : "(none)");
        filters.hideBindRegisterInit = false;
        filters.onlyCallRpc = c.hideOthers;
        EXPECT_EQ(rpcHistoryShows(c.event, filters), c.history) << "the two boxes act alike";
    }
    EXPECT_TRUE(RpcHistoryFilters{}.onlyUnhandled) << "the tracer starts with only unhandled calls";
}

TEST(IopTabs, TheHistoryHoldsTheLast256EventsNewestFirst) {
    auto runtime = std::make_unique<PS2Runtime>();
    // 300 events pass through 256 slots, so the oldest one left is 300 - 256 + 1 = 45. The
    // recorder assigns seq, which equals the call number only if counting starts with this loop.
    for (uint32_t call = 1; call <= 300; ++call) {
        SifRpcEvent event;
        event.kind = "CallRpc";
        event.rpc = call;
        ps2_syscalls::recordSifRpcEvent(event);
    }
    const RpcHistoryView view = collectRpcHistoryView(*runtime);
    ASSERT_EQ(view.events.size(), kSifRpcEventSlots);
    EXPECT_EQ(view.nextSeq, 300u);
    EXPECT_EQ(view.events.front().seq, 300u);
    EXPECT_EQ(view.events.front().rpc, 300u);
    EXPECT_EQ(view.events.back().seq, 45u);
}

TEST(IopTabs, ServerAndClientRecordsComeFromGuestMemory) {
    auto runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    uint8_t* rdram = runtime->memory.rdram();
    const uint32_t serverFunction = 0x00123450;
    std::memcpy(rdram + 0x200000 + 4, &serverFunction, 4);
    {
        // The enclosing block releases the mutex before the collector runs, since a thread must
        // not lock a std::mutex it already holds.
        SifRpcState& state = sifRpcState();
        std::lock_guard<std::mutex> guard(state.mutex);
        // The higher sid goes in first, so the sorted rows below cannot come from insertion order.
        state.servers[0x80000400] = {0x80000400, 0x200000};
        state.servers[0x80000001] = {0x80000001, 0};
        state.clients[0x300000] = {true, 7, 0x80000400};
    }
    const IopSifView view = collectIopSifView(*runtime);
    ASSERT_EQ(view.servers.size(), 2u);
    EXPECT_EQ(view.servers[0].sid, 0x80000001u) << "servers by sid";
    EXPECT_FALSE(view.servers[0].valid) << "record address 0 shows zeros";
    EXPECT_TRUE(view.servers[1].valid);
    uint32_t copied = 0;
    std::memcpy(&copied, view.servers[1].bytes.data() + 4, 4);
    EXPECT_EQ(copied, serverFunction);
    ASSERT_EQ(view.clients.size(), 1u);
    EXPECT_TRUE(view.clients[0].valid);
    EXPECT_EQ(view.clients[0].entry.lastRpc, 7u);
}

TEST(GsTab, NamesAndTextureSizes) {
    const std::pair<uint8_t, const char*> registers[] = {
        {0x4C, "FRAME_1"}, {0x00, "PRIM"}, {0x62, "LABEL"}, {0x3F, "?"}, {0x0A, "?"}, {0x44, "?"}};
    // The unary plus makes the uint8_t print as a number, not as a character.
    for (const auto& [address, name] : registers) EXPECT_STREQ(gsRegisterName(address), name) << std::hex << +address;
    EXPECT_STREQ(gsHistoryKindName(4), "PRESENT");
    EXPECT_STREQ(gsHistoryKindName(5), "?");
    EXPECT_STREQ(gsPrimitiveName(6), "SPRITE");
    EXPECT_STREQ(gsPrimitiveName(7), "?");
    EXPECT_STREQ(gifFlgName(3), "DISABLED");
    EXPECT_STREQ(gifFlgName(4), "?");

    GSHistoryEntry entry;
    entry.kind = GSHistoryKind::RegisterWrite;
    entry.registerId = 0x4C;
    entry.registerValue = 0x000A0000;
    // Sizes are stored as exponents: 1 << 8 is 256 and 1 << 7 is 128, hence 256x128 in cell 10.
    // gsContextLines prints the exponents themselves.
    entry.tex0.tw = 8;
    entry.tex0.th = 7;
    entry.tex0.psm = 0x14;
    const auto cells = gsHistoryRowCells(entry);
    EXPECT_EQ(cells[3], "REG");
    EXPECT_EQ(cells[10], "tbp=0 psm=0x14 256x128 cbp=0 cpsm=0x00");
    EXPECT_EQ(cells[11], "-") << "XY only for draws";
    EXPECT_EQ(cells[14], "FRAME_1(0x4C)=0x00000000000A0000");
    GSContext context;
    context.tex0.tw = 8;
    context.tex0.th = 7;
    EXPECT_NE(gsContextLines(context)[3].find(" tw=8 th=7 "), std::string::npos);
    EXPECT_EQ(latestGsHistoryFrame({}), 0u);
}

}  // namespace
