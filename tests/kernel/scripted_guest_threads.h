#pragma once
// Guest threads that run a script of host steps under the scheduler loop.
// Each step calls a replacement as a binding wrapper would, with pc already at
// the return address; when the call has answered (after any wait), its v0 is
// recorded with the vsync count, and the thread goes on with its next step.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"

using GuestStep = std::function<void(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime)>;

struct StepResult {
  int32_t thread = 0;
  int64_t v0 = 0;
  uint64_t vsync = 0;
  bool operator==(const StepResult&) const = default;
};

inline constexpr uint32_t kScriptPc = 0x100000;
inline constexpr uint32_t kStepResultPc = 0x100010;
inline constexpr uint32_t kIdlePc = 0x100020;

inline std::map<int32_t, std::deque<GuestStep>> guestScripts;
inline std::vector<StepResult> stepResults;

inline void sleepForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kIdlePc;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  runtime->scheduler()->blockOnWait(std::move(wait));
}

inline void runNextStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::deque<GuestStep>& steps = guestScripts[runtime->scheduler()->currentThreadId()];
  if (steps.empty()) return sleepForever(rdram, ctx, runtime);
  const GuestStep step = std::move(steps.front());
  steps.pop_front();
  ctx->pc = kStepResultPc;
  step(rdram, ctx, runtime);
}

inline void recordStepResult(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler& scheduler = *runtime->scheduler();
  stepResults.push_back({scheduler.currentThreadId(), ctx->r[kV0].s64[0], scheduler.vsyncCount()});
  ctx->pc = kScriptPc;
}

// A call of the replacement with a0, a1, ... set from args.
inline GuestStep callReplacement(GuestFunction replacement, std::initializer_list<uint32_t> args) {
  std::vector<uint32_t> values(args);
  return [replacement, values](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    for (size_t i = 0; i < values.size(); ++i) ctx->r[kA0 + i].u64[0] = values[i];
    replacement(rdram, ctx, runtime);
  };
}

class ScriptedThreadTest : public KernelTest {
 protected:
  void SetUp() override {
    // Guest time follows the charged cycles, so waits end at once when all sleep.
    environment.set("VORLANE_TURBO", "1");
    KernelTest::SetUp();
    guestScripts.clear();
    stepResults.clear();
    table.set(kScriptPc, runNextStep);
    table.set(kStepResultPc, recordStepResult);
    table.set(kIdlePc, sleepForever);
    attach(kIdlePc);
  }
  void TearDown() override {
    guestScripts.clear();
    stepResults.clear();
  }

  int32_t addScriptedThread(int32_t priority, std::deque<GuestStep> steps) {
    const int32_t id = addReadyThread(kScriptPc, priority).id;
    guestScripts[id] = std::move(steps);
    return id;
  }

  void runForVsyncs(uint64_t count) {
    scheduler->addTimedEvent(count * scheduler->cyclesPerVsync() + 0x1000, 0, {EeTimedEventKind::Stop, 0, 0});
    runLoopBounded();
  }

  ScopedEnvironment environment{"VORLANE_TURBO"};
};
