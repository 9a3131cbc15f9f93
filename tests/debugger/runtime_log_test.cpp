// The log ring and RUNTIME_LOG: capacity, pausing, empty lines and clearing.
#include <gtest/gtest.h>

#include <string>

#include "debugger/runtime_log.h"

namespace {

// Checks capacity and numbering on local rings, then RUNTIME_LOG against the process-wide ring and
// captured standard error. After 4100 appends the 4096 slots have dropped four lines, so the
// oldest left is number 5.
TEST(RuntimeLogRing, KeepsTheNewest4096LinesNumberedFromOne) {
    RuntimeLogRing ring;
    for (int line = 1; line <= 4100; ++line) ring.append("line " + std::to_string(line) + "\n");
    const auto entries = ring.entries();
    ASSERT_EQ(entries.size(), RuntimeLogRing::kCapacity);
    EXPECT_EQ(entries.front().sequence, 5u);
    EXPECT_EQ(entries.front().text, "line 5\n");
    EXPECT_EQ(entries.back().sequence, 4100u);
}

TEST(RuntimeLogRing, PausedAndEmptyLinesAreNotStoredAndUseNoNumber) {
    RuntimeLogRing ring;
    ring.append("first");
    ring.setCapturePaused(true);
    ring.append("while paused");
    ring.setCapturePaused(false);
    ring.append("");
    ring.append("second");
    ring.clear();
    // "first" took 1 and "second" took 2; the paused and empty lines took none, so this one gets
    // 3.
    ring.append("after clear");
    const auto entries = ring.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].sequence, 3u) << "a clear keeps the numbering";
    EXPECT_EQ(entries[0].text, "after clear");
}

TEST(RuntimeLog, WritesStandardErrorEvenWhilePausedOrEmpty) {
    // The shared ring may hold lines from earlier tests, so growth is measured from here. The +1
    // below needs a ring that is not yet full.
    const size_t before = snapshotRuntimeLog().size();
    testing::internal::CaptureStderr();
    RUNTIME_LOG("[VU1 reserved upper] pc=0x" << std::hex << 0x1f0 << "\n");
    runtimeLogRing().setCapturePaused(true);
    RUNTIME_LOG("paused line\n");
    runtimeLogRing().setCapturePaused(false);
    RUNTIME_LOG("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VU1 reserved upper] pc=0x1f0\npaused line\n");
    const auto entries = snapshotRuntimeLog();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back().text, "[VU1 reserved upper] pc=0x1f0\n");
}

}  // namespace
