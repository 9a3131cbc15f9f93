// Blocking stream reads that wait for the drive in the scheduler.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/calls/mpeg_state.h"
#include "cdvd/calls/cd_stubs.h"
#include "cdvd/calls/disc_state.h"
#include "cdvd/calls/disc_stream.h"
#include "cdvd/disc_drive.h"
#include "common/host_paths.h"
#include "tests/kernel/scripted_guest_threads.h"

namespace {

// Guest addresses, set far enough apart that 32 sectors written from kBuffer reach neither the
// mode record nor the error word.
constexpr uint32_t kModeRecord = 0x600;
constexpr uint32_t kBuffer = 0x10000;
constexpr uint32_t kErrorWord = 0x700;

// Runs the stream calls as steps of guest threads under a real scheduler, so a blocking read can
// park its thread until the drive has produced enough.
class DiscStreamWaitTest : public ScriptedThreadTest {
 protected:
  void SetUp() override {
    // The base comes first because the resume hook below is installed on the runtime it provides.
    ScriptedThreadTest::SetUp();
    saved = runtimeIoPathsStorage();
    runtimeIoPathsStorage().cdRoot = disc.path();
    runtimeIoPathsStorage().cdImage.clear();
    resetDisc();
    // What the host does at start-up; nothing else installs it.
    cdInstallStreamReadResume(*runtime);
    std::string bytes;
    for (uint32_t i = 0; i < 100; ++i) bytes.append(kCdSectorSize, static_cast<char>(i + 1));
    std::ofstream(disc / "data.bin", std::ios::binary) << bytes;
    // The guest spelling in capitals with a version suffix has to find data.bin on the host.
    ASSERT_TRUE(cdResolveFile("DATA.BIN;1", file));
  }
  void TearDown() override {
    resetDisc();
    runtimeIoPathsStorage() = saved;
    ScriptedThreadTest::TearDown();
  }
  static void resetDisc() {
    cdDiscIndex() = CdDiscIndex{};
    cdDriveState() = CdDriveState{};
    cdStreamState() = CdStreamState{};
    ps2_stubs::resetMpegState();
  }
  GuestStep start() const { return callReplacement(ps2_stubs::sceCdStStart, {file.baseLbn, kModeRecord}); }
  static GuestStep blockingRead(uint32_t sectors) {
    return callReplacement(ps2_stubs::sceCdStRead, {sectors, kBuffer, 1, kErrorWord});
  }
  void expectRead(const uint8_t* ram, uint32_t sectors) const {
    // Sector i is filled with i + 1, so this also shows that the sectors arrived in order from the
    // file's start.
    for (uint32_t i = 0; i < sectors; ++i) EXPECT_EQ(ram[kBuffer + i * kCdSectorSize], i + 1) << i;
    uint32_t error = 0xFFFFFFFF;
    std::memcpy(&error, ram + kErrorWord, 4);
    EXPECT_EQ(error, 0u);
  }

  TemporaryFolder disc;
  RuntimeIoPaths saved;
  CdRegisteredFile file;
};

TEST_F(DiscStreamWaitTest, ABlockingReadRightAfterTheStartWaitsForTheNextBlank) {
  const int32_t thread = addScriptedThread(10, {start(), blockingRead(32)});
  runForVsyncs(3);
  // One blank gives 45 sectors, two whole banks of 16 of which cover the read.
  const std::vector<StepResult> expected = {{thread, 1, 0}, {thread, 32, 1}};
  EXPECT_EQ(stepResults, expected);
  expectRead(rdram, 32);
  EXPECT_EQ(mpegGlobalState().cdBytesRead, 32u * kCdSectorSize);
}

TEST_F(DiscStreamWaitTest, AReadParkedInASavedStateGoesOnInTheLoadedOne) {
  const int32_t thread = addScriptedThread(10, {start(), blockingRead(32)});
  // Stops the loop before the first blank: the start has returned, but the read is still parked
  // with no sectors to take.
  scheduler->addTimedEvent(0x2000, 0, {EeTimedEventKind::Stop, 0, 0});
  runLoopBounded();
  ASSERT_EQ(stepResults.size(), 1u);
  ASSERT_EQ(scheduler->findThread(thread)->status, EeThreadStatus::Wait);
  // The state is saved in two parts: the scheduler's holds the waiting thread, the drive's holds
  // the stream it waits for. The read can only finish if both are loaded.
  std::vector<uint8_t> kernel;
  scheduler->saveState(kernel);
  std::vector<uint8_t> drive;
  cdSaveState(drive);

  const std::unique_ptr<PS2Runtime> loaded = makeRuntimeWithMemory();
  ASSERT_NE(loaded, nullptr);
  EeScheduler& restored = *loaded->scheduler();
  R5900Context boot;
  boot.resetForBoot();
  restored.resetAndAttach(loaded->memory.rdram(), &boot);
  // The hook is installed per runtime, so the new one needs its own before the parked read can go
  // on.
  cdInstallStreamReadResume(*loaded);
  size_t position = 0;
  ASSERT_TRUE(restored.loadState(kernel.data(), kernel.size(), position));
  // The drive's bytes are in a buffer of their own, so reading starts at 0 again.
  position = 0;
  ASSERT_TRUE(cdLoadState(drive.data(), drive.size(), position));
  // Three blanks leave room for the read, which needs one, and bound the run if it never finishes.
  restored.addTimedEvent(3 * restored.cyclesPerVsync(), 0, {EeTimedEventKind::Stop, 0, 0});
  runLoopWithWatchdog(*loaded);

  ASSERT_EQ(stepResults.size(), 2u);
  // The result list belongs to the fixture, so the finished read joins the start recorded by the
  // first runtime.
  EXPECT_EQ(stepResults[1], (StepResult{thread, 32, 1}));
  expectRead(loaded->memory.rdram(), 32);
}

}  // namespace
