#pragma once

#include <mutex>

#include "input/input_settings.h"
#include "input/pad_ports.h"
#include "tests/stubs/stub_fixture.h"

// A stub test that starts and ends with both ports reset, no override and
// rumble on, so that cases also run one after another in one process.
class PadTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    resetPads();
  }
  void TearDown() override { resetPads(); }

  static void resetPads() {
    {
      std::lock_guard lock(padPortMutex());
      resetPadPorts();
    }
    {
      std::lock_guard lock(padOverrideMutex());
      padOverride() = PadOverride{};
    }
    setRumbleEnabled(true);
  }
};
