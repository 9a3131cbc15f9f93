/*
 * Checks when a requested save or load of the machine state runs, waits or is refused.
 * requestSaveState posts the request and each handleSaveStateRequest call is one pass over it,
 * made by hand here so that passes can be counted. A card file left open by startCardWrite makes a
 * save wait from pass to pass, while a movie, or a load during a pause, ends the request on the
 * first pass. Results are read from the status text, the slot file and stderr.
 */
#include "host/save_state_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "audio/calls/mpeg_state.h"
#include "persist/calls/mc_stubs.h"
#include "persist/memory_card.h"
#include "tests/persist/machine_fixture.h"
#include "tests/platform/scoped_file_size_limit.h"

namespace {

class SaveStateRequests : public MachineTest {
 protected:
  // Offsets in the emulated memory for the path and the file contents. They lie 0x1000 bytes
  // apart, so a path must stay shorter than that.
  static constexpr uint32_t kNameAddress = 0x1000;
  static constexpr uint32_t kBufferAddress = 0x2000;

  // The card calls answer through sceMcSync; the result of the last one.
  int32_t card(void (*call)(uint8_t*, R5900Context*, PS2Runtime*), std::initializer_list<int64_t> arguments) {
    R5900Context context;
    int index = 4;
    // Arguments fill the registers from r4 upwards, where MIPS calls expect them, so the four
    // values for sceMcOpen land in r4 to r7.
    for (int64_t argument : arguments) context.r[index++].s64[0] = argument;
    call(runtime->memory.rdram(), &context, runtime.get());
    return mcStatusSnapshot().lastResult;
  }

  // A card file open for writing, with bytes written but not committed.
  int32_t startCardWrite(const std::string& contents) {
    uint8_t* ram = runtime->memory.rdram();
    std::strcpy(reinterpret_cast<char*>(ram + kNameAddress), "/SAVE");
    std::memcpy(ram + kBufferAddress, contents.data(), contents.size());
    card(ps2_stubs::sceMcMkdir, {0, 0, kNameAddress});
    // The name buffer can be reused because sceMcMkdir has already returned. The folder has to
    // exist before the file in it is opened.
    std::strcpy(reinterpret_cast<char*>(ram + kNameAddress), "/SAVE/DATA");
    const int32_t handle = card(ps2_stubs::sceMcOpen, {0, 0, kNameAddress, 0x602});
    card(ps2_stubs::sceMcWrite, {handle, kBufferAddress, static_cast<int64_t>(contents.size())});
    // The file stays open on purpose: the write counts as active until the caller passes this
    // handle to sceMcClose.
    return handle;
  }

  std::string status() {
    std::lock_guard<std::mutex> lock(runtime->statusMailbox.mutex);
    return runtime->statusMailbox.text;
  }

  // Returns -1 when no request is pending, which keeps that case apart from 0, a request that has
  // not been put off yet.
  int32_t pendingRetries() {
    std::lock_guard<std::mutex> lock(runtime->saveStateRequest.mutex);
    return runtime->saveStateRequest.kind == kSaveStateRequestNone ? -1 : runtime->saveStateRequest.retries;
  }

  // The name slot2 is what appears as "Slot 2" in the messages checked below.
  std::filesystem::path slotPath() const { return statePath("slot2.ps2state"); }
};

TEST_F(SaveStateRequests, ASaveWaitsForTheCardWriteAndThenRuns) {
  const int32_t handle = startCardWrite("committed bytes");
  runtime->requestSaveState(kSaveStateRequestSave, slotPath());
  // Each blocked pass adds one retry and keeps the request, so the count reads 1, 2, 3.
  for (int pass = 1; pass <= 3; ++pass) {
    runtime->handleSaveStateRequest();
    EXPECT_EQ(pendingRetries(), pass);
  }
  EXPECT_FALSE(std::filesystem::exists(slotPath()));

  // Closing the file ends the card write, so the very next pass can save.
  card(ps2_stubs::sceMcClose, {handle});
  runtime->handleSaveStateRequest();
  EXPECT_EQ(pendingRetries(), -1);
  EXPECT_TRUE(std::filesystem::exists(slotPath()));
  EXPECT_EQ(status(), "Saved State (Slot 2)");
  std::ifstream data(runtimeIoPaths().mcRoot / "SAVE" / "DATA", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), "committed bytes");
}

TEST_F(SaveStateRequests, ASaveStillBlockedAfterItsRetriesIsDropped) {
  startCardWrite("never committed");
  runtime->requestSaveState(kSaveStateRequestSave, slotPath());
  // These passes use up the retries but leave the request pending. One more pass drops it, so the
  // message is captured only around that one.
  for (int pass = 0; pass < kSaveStateRetryLimit; ++pass) runtime->handleSaveStateRequest();
  EXPECT_EQ(pendingRetries(), kSaveStateRetryLimit);
  testing::internal::CaptureStderr();
  runtime->handleSaveStateRequest();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[savestate] save blocked (Slot 2): Memory Card write active\n");
  EXPECT_EQ(pendingRetries(), -1);
  EXPECT_EQ(status(), "Save blocked: Memory Card write active");
  EXPECT_FALSE(std::filesystem::exists(slotPath()));
}

TEST_F(SaveStateRequests, ASaveDuringAMovieIsDroppedAtOnce) {
  {
    // The lock covers only the setup and is released at the end of the block, before the request
    // is handled.
    std::lock_guard<std::mutex> lock(mpegMutex());
    mpegStream(mpegGlobalState(), 0x400000);
  }
  runtime->requestSaveState(kSaveStateRequestSave, slotPath());
  testing::internal::CaptureStderr();
  runtime->handleSaveStateRequest();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[savestate] save blocked (Slot 2): disabled during FMV\n");
  // The movie state is global and would otherwise block saves in later tests, so it is reset
  // before the checks.
  ps2_stubs::resetMpegState();
  EXPECT_EQ(pendingRetries(), -1);
  EXPECT_EQ(status(), "Save blocked: disabled during FMV");
}

TEST_F(SaveStateRequests, ALoadWhilePausedDuringACardWriteIsDroppedAtOnce) {
  // With the runtime paused, one pass is enough to drop the load: the count goes to -1, not to 1
  // as for the waiting save.
  runtime->paused.store(1);
  startCardWrite("pending");
  runtime->requestSaveState(kSaveStateRequestLoad, slotPath());
  runtime->handleSaveStateRequest();
  EXPECT_EQ(pendingRetries(), -1);
  EXPECT_EQ(status(), "Load blocked: Memory Card write active");
}

TEST_F(SaveStateRequests, ALoadReportsTheStateItRestoredOrWhyNot) {
  runtime->requestSaveState(kSaveStateRequestSave, slotPath());
  runtime->handleSaveStateRequest();
  runtime->requestSaveState(kSaveStateRequestLoad, slotPath());
  runtime->handleSaveStateRequest();
  EXPECT_EQ(status(), "Loaded State (Slot 2)");

  // The slot was saved with the earlier entry point, so changing it now makes the file belong to a
  // different program.
  runtime->elfEntry = 0x200000;
  runtime->requestSaveState(kSaveStateRequestLoad, slotPath());
  runtime->handleSaveStateRequest();
  EXPECT_EQ(status(), "Load Failed: save state ELF entry point mismatch");
}

// The size limit makes the write fail half way, as a full disk does.
TEST_F(SaveStateRequests, ASaveThatCannotBeWrittenSaysWhichStepFailedAndKeepsTheOldFile) {
  runtime->requestSaveState(kSaveStateRequestSave, slotPath());
  runtime->handleSaveStateRequest();
  std::ifstream saved(slotPath(), std::ios::binary);
  const std::string before(std::istreambuf_iterator<char>(saved), {});
  // Without this check, two empty reads would compare equal at the end and prove nothing.
  ASSERT_FALSE(before.empty());

  runtime->requestSaveState(kSaveStateRequestSave, slotPath());
  testing::internal::CaptureStderr();
  {
    // The limit ends with the block, so it covers the save alone and not the checks after it.
    ScopedFileSizeLimit limit(4096);
    runtime->handleSaveStateRequest();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[savestate] save failed (" + slotPath().string() + "): failed while writing save state file\n");
  EXPECT_EQ(status(), "Save Failed: failed while writing save state file");
  std::ifstream after(slotPath(), std::ios::binary);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files.
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(after), {}) == before);
}

TEST(SaveStateLabel, NamesSlotsAndOtherFiles) {
  // Folders and extension are dropped, and only "slot" followed by a number is rewritten: slot3
  // becomes "Slot 3", while a bare slot stays as it is. An empty path still gets a label.
  const struct {
    const char* path;
    const char* label;
  } cases[] = {{"states/GAME/slot3.ps2state", "Slot 3"},
               {"quick.ps2state", "quick"},
               {"slot.ps2state", "slot"},
               {"", "State"}};
  for (const auto& c : cases) EXPECT_EQ(saveStateLabel(c.path), c.label) << c.path;
}

}  // namespace
