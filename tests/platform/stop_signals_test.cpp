#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

// Each case runs in a child process: the handlers are process-wide.
class StopSignalsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopSignalsDeathTest, TheFirstSignalOnlyAsksTheProgramToStop) {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          platform::installStopSignalHandlers();
          if (platform::stopSignalReceived()) std::_Exit(2);
          raise(signalNumber);
          std::_Exit(platform::stopSignalReceived() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "")
        << signalNumber;
  }
}

TEST_F(StopSignalsDeathTest, ASecondSignalEndsTheProcessAsTheSignalDoes) {
  const struct {
    int first;
    int second;
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
  for (const auto& row : cases) {
    EXPECT_EXIT(
        {
          platform::installStopSignalHandlers();
          raise(row.first);
          raise(row.second);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(row.second), "")
        << row.first << " then " << row.second;
  }
}

}  // namespace
