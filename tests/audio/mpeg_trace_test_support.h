#pragma once
// What the movie calls' trace tests share. The switch is read once and every
// cap counts per run, so each test runs in a process of its own, as ctest
// runs them: the line numbers and caps a test expects start from nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/calls/mpeg_state.h"
#include "tests/kernel/scripted_guest_threads.h"

// Set before the first trace line can read it.
inline const bool kMpegTraceSwitchOn = ::setenv("VORLANE_VERBOSE_LOGS", "1", 1) == 0;

// Refuses a run of more than one test, which would find the caps spent.
class OneTracedTestPerProcess : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_LE(testing::UnitTest::GetInstance()->test_to_run_count(), 1)
        << "the trace caps count per process: run one test at a time (--gtest_filter), as ctest does";
  }
};
inline testing::Environment* const kOneTracedTestPerProcess =
    testing::AddGlobalTestEnvironment(new OneTracedTestPerProcess);

// The lines of the text that start with the prefix, without their newline.
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Guest threads under the scheduler, with a dispatch table that reaches up
// to the game functions the traces name.
class MpegTraceTest : public ScriptedThreadTest {
 protected:
  static constexpr uint32_t kTableEnd = 0x410000;

  void SetUp() override {
    ASSERT_TRUE(kMpegTraceSwitchOn);
    ScriptedThreadTest::SetUp();
    wideTable = std::make_unique<TestDispatchTable>(kCodeStart, kTableEnd);
    wideTable->set(kScriptPc, runNextStep);
    wideTable->set(kStepResultPc, recordStepResult);
    wideTable->set(kIdlePc, sleepForever);
    ps2_stubs::resetMpegState();
  }
  void TearDown() override {
    ps2_stubs::resetMpegState();
    wideTable.reset();
    ScriptedThreadTest::TearDown();
  }

  MpegGlobalState& state() { return mpegGlobalState(); }
  void setGuestFunction(uint32_t pc, GuestFunction function) { wideTable->set(pc, function); }
  void startCapture() { testing::internal::CaptureStderr(); }
  std::string capturedText() { return testing::internal::GetCapturedStderr(); }

  std::unique_ptr<TestDispatchTable> wideTable;
};
