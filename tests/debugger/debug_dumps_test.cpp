// Dump names and the two dump formats.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <imgui.h>

#include "debugger/debug_dumps.h"
#include "debugger/logs_tab.h"
#include "tests/platform/scoped_environment.h"

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two texts end in a line break and one does not; the dumps still have to give each entry exactly
// one line.
std::vector<RuntimeLogEntry> sampleEntries() {
    return {{7, "[VU0 reserved lower] pc=0x8\n"}, {8, "[gs] frame"}, {9, "[VU1 reserved upper] pc=0x10\n"}};
}

TEST(DebugDumpNumbers, NamesCountAcrossPrefixesAndSkipTakenNumbers) {
    TemporaryFolder folder;
    const std::filesystem::path dumps = folder / "ps2_debug_dumps";
    DebugDumpNumbers numbers;
    // The frame is written as eight hex digits and the number as four digits, with one count for
    // both prefixes: the log takes 1 and the history 2.
    EXPECT_EQ(numbers.reserve(dumps, "runtime_log", 0), dumps / "runtime_log_frame_00000000_0001.txt");
    EXPECT_EQ(numbers.reserve(dumps, "gs_history", 0x2A), dumps / "gs_history_frame_0000002A_0002.txt");

    // A later run starts counting at 1 again but keeps the earlier run's files.
    { std::ofstream(dumps / "runtime_log_frame_00000000_0002.txt") << "earlier run"; }
    DebugDumpNumbers laterRun;
    const std::filesystem::path next = laterRun.reserve(dumps, "runtime_log", 0);
    // Number 1 was taken by the first object's reservation and 2 by the file written above, so the
    // count moves on to 3.
    EXPECT_EQ(next, dumps / "runtime_log_frame_00000000_0003.txt");
    // Reserving creates the file, which stays empty until a dump is written into it; its presence
    // is what makes a later run skip the number.
    EXPECT_EQ(fileText(dumps / "runtime_log_frame_00000000_0001.txt"), "");
    EXPECT_EQ(fileText(dumps / "runtime_log_frame_00000000_0002.txt"), "earlier run");
    std::string error;
    ASSERT_TRUE(writeRuntimeLogDump(next, sampleEntries(), nullptr, error)) << error;
    EXPECT_EQ(fileText(dumps / "runtime_log_frame_00000000_0002.txt"), "earlier run");
}

TEST(DebugDumpNumbers, AFolderThatCannotBeMadeThrows) {
    TemporaryFolder folder;
    { std::ofstream(folder / "ps2_debug_dumps") << "a file in the way"; }
    DebugDumpNumbers numbers;
    EXPECT_THROW(numbers.reserve(folder / "ps2_debug_dumps", "runtime_log", 0), std::filesystem::filesystem_error);
}

TEST(DebugDumpPath, LiesInTheWorkingFolder) {
    TemporaryFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back before the checks are
    // made.
    std::filesystem::current_path(folder.path());
    const std::filesystem::path path = debugDumpPath("runtime_log", 0);
    const std::string trace = callTraceFilePath();
    std::filesystem::current_path(previous);
    // The temporary folder may be reached through a link, while current_path gives the resolved
    // place, so the expected side is made canonical.
    EXPECT_EQ(path.parent_path(), std::filesystem::canonical(folder.path()) / "ps2_debug_dumps");
    EXPECT_EQ(trace, (std::filesystem::canonical(folder.path()) / "ps2_log.txt").string());
}

TEST(RuntimeLogDump, FiltersButKeepsOldestFirstAndCountsEveryEntry) {
    TemporaryFolder folder;
    const std::string trace = callTraceFilePath();
    struct Case {
        const char* filter;
        const char* filterLine;
        const char* rows;
    };
    const Case cases[] = {
        {"", "<none>", "7\t[VU0 reserved lower] pc=0x8\n8\t[gs] frame\n9\t[VU1 reserved upper] pc=0x10\n"},
        {"reserved", "reserved", "7\t[VU0 reserved lower] pc=0x8\n9\t[VU1 reserved upper] pc=0x10\n"},
        {"-reserved", "-reserved", "8\t[gs] frame\n"},
        {"nothing matches", "nothing matches", ""},
    };
    for (const Case& c : cases) {
        // ImGui's filter keeps entries that contain the word, and a leading minus turns that
        // around; an empty filter lets all of them through.
        ImGuiTextFilter filter(c.filter);
        const std::filesystem::path path = folder / "dump.txt";
        std::string error;
        ASSERT_TRUE(writeRuntimeLogDump(path, sampleEntries(), &filter, error)) << error;
        // entries=3 counts what was handed in, not the rows that passed the filter, so it stays 3
        // even when no row follows.
        EXPECT_EQ(fileText(path), std::string("PS2 runtime log dump\nentries=3\nfilter=") + c.filterLine +
                                      "\nps2_log_txt=" + trace + "\n\nseq\ttext\n" + c.rows)
            << c.filter;
    }
}

TEST(RuntimeLogDump, LatestFirstTurnsTheTableAndTheCopyButNotTheDump) {
    ImGuiTextFilter filter("reserved");
    // The filter drops entry 8 and the last argument reverses the rest, giving 9 and then 7; the
    // copied text keeps the order it is handed.
    const auto visible = visibleLogEntries(sampleEntries(), filter, true);
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].sequence, 9u);
    EXPECT_EQ(logCopyText(visible), "9\t[VU1 reserved upper] pc=0x10\n7\t[VU0 reserved lower] pc=0x8\n");
    EXPECT_EQ(logCopyText(visibleLogEntries(sampleEntries(), ImGuiTextFilter(), false)),
              "7\t[VU0 reserved lower] pc=0x8\n8\t[gs] frame\n9\t[VU1 reserved upper] pc=0x10\n");
}

TEST(RuntimeLogDump, AnUnwritablePathFailsWithItsText) {
    TemporaryFolder folder;
    std::string error;
    // The log writer does not make the missing folder, unlike the GS writer below, which makes
    // "nested" itself.
    EXPECT_FALSE(writeRuntimeLogDump(folder / "missing" / "dump.txt", sampleEntries(), nullptr, error));
    EXPECT_EQ(error, "failed to open dump path");
}

// Fills the fields that the DRAW row of the history prints; the expected text in the test below
// has to follow any change here.
GSHistoryEntry drawEntry() {
    GSHistoryEntry entry;
    entry.sequence = 41;
    entry.frame = 3;
    entry.tick = 900;
    entry.kind = GSHistoryKind::Draw;
    entry.prim.type = 6;
    entry.frameRegister = {.fbp = 0, .fbw = 10, .psm = 0x02, .fbmsk = 0};
    entry.zbuf = {.zbp = 140, .psm = 0x31, .zmsk = 1};
    entry.test = 0x5000D;
    entry.alpha = 0x44;
    entry.tex0.tbp0 = 0x2000;
    entry.tex0.psm = 0x14;
    // tw and th are powers of two: 1 << 8 and 1 << 7 give the 256x128 in the row.
    entry.tex0.tw = 8;
    entry.tex0.th = 7;
    entry.tex0.cbp = 0x3FF0;
    entry.minX = 0.5f;
    entry.maxX = 639.5f;
    entry.minY = 0.0f;
    entry.maxY = 448.0f;
    entry.minZ = 0.0;
    entry.maxZ = 16777215.0;
    entry.minA = 0;
    entry.maxA = 128;
    return entry;
}

TEST(GsDebugDump, WritesRegistersContextsAndNewestFirstHistory) {
    TemporaryFolder folder;
    GsDumpInput input;
    input.privileged.pmode = 0x66;
    input.privileged.siglblid = 0x1234567890ABCDEFull;
    input.state.contexts[1].tex0.tw = 8;
    input.state.contexts[1].tex0.th = 7;
    GSHistoryEntry reg;
    reg.sequence = 40;
    reg.frame = 3;
    reg.kind = GSHistoryKind::RegisterWrite;
    reg.registerId = 0x4C;
    reg.registerValue = 0xA0000;
    GSHistoryEntry oldFrame = reg;
    oldFrame.sequence = 39;
    oldFrame.frame = 2;
    // Handed over oldest first, with one entry of frame 2. As only frame 3 is wanted, entry 39
    // drops out, and 41 comes before 40 in the text.
    input.history = {oldFrame, reg, drawEntry()};
    input.currentFrameOnly = true;
    input.latestFrame = 3;
    const std::filesystem::path path = folder / "nested" / "gs.txt";
    std::string error;
    ASSERT_TRUE(writeGsDebugDump(path, input, error)) << error;
    const std::string text = fileText(path);
    EXPECT_EQ(text.substr(0, text.find("[GS draw state]")),
              "PS2 Runtime GS debug dump\npath: " + path.string() +
                  "\nlatestFrame: 3\nfilters: currentFrameOnly=1 drawsOnly=0\n\n[GS private registers]\n"
                  "PMODE    0x0000000000000066\nSMODE2   0x0000000000000000\nDISPFB1  0x0000000000000000\n"
                  "DISPLAY1 0x0000000000000000\nDISPFB2  0x0000000000000000\nDISPLAY2 0x0000000000000000\n"
                  "BGCOLOR  0x0000000000000000\nCSR      0x0000000000000000\nIMR      0x0000000000000000\n"
                  "BUSDIR   0x0000000000000000\nSIGLBLID 0x1234567890abcdef\n\n");
    EXPECT_NE(text.find("Context 1\n  FRAME  fbp=0"), std::string::npos);
    // The spaces around it matter: the DRAW row in the history holds "/size=256x128/", which must
    // not satisfy this check.
    EXPECT_NE(text.find(" size=256x128 "), std::string::npos);
    const std::string history = text.substr(text.find("[GS history]\n"));
    // Block addresses are printed in decimal, 0x2000 as 8192, but pixel formats in hex. The
    // register row shows the draw columns at their defaults, where a size of 1 << 0 gives 1x1, and
    // "-" for the ranges it does not have.
    EXPECT_EQ(history,
              "[GS history]\n"
              "seq\tframe\ttick\tkind\tprim\tctx\tframe\tzbuf\ttest\talpha\ttex0\txy\tz\ta\tdetail\tpresent\n"
              "41\t3\t900\tDRAW\tSPRITE\t0\tfbp=0/fbw=10/psm=0x2\tzbp=140/psm=0x31/m=1\t0x5000d\t0x44\t"
              "tbp=8192/psm=0x14/size=256x128/cbp=16368\t0.5..639.5/0..448\t0..1.67772e+07\t0..128\t-\t-\n"
              "40\t3\t0\tREG\tPOINT\t0\tfbp=0/fbw=0/psm=0x0\tzbp=0/psm=0x0/m=0\t0x0\t0x0\t"
              "tbp=0/psm=0x0/size=1x1/cbp=0\t-\t-\t-\tFRAME_1(0x4c)=0xa0000\t-\n");
}

TEST(GsDebugDump, AnUnwritablePathFailsWithItsText) {
    TemporaryFolder folder;
    { std::ofstream(folder / "blocker") << "x"; }
    std::string error;
    // The file named blocker stands where a folder is needed, so the folder cannot be made; only
    // the presence of an error text is checked.
    EXPECT_FALSE(writeGsDebugDump(folder / "blocker" / "gs.txt", GsDumpInput{}, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
