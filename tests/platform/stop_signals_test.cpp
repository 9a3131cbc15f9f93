#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/generous_wait.h"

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
          platform::letStopSignalsStopInOrder();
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
          platform::letStopSignalsStopInOrder();
          raise(row.first);
          raise(row.second);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(row.second), "")
        << row.first << " then " << row.second;
  }
}

// Whether the thread is in a read(2) of the descriptor, as the kernel shows
// its system call: number 0 on x86-64, the descriptor first.
bool isReading(pid_t thread, int descriptor) {
  std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  std::string first;
  call >> number >> first;
  return number == 0 && first == "0x" + std::to_string(descriptor);
}

// A read of a pipe that no one writes stands for a start-up read of a slow
// file system: the handlers restart it, so only the signal itself can end
// the wait. The signal comes from another thread once the main one waits.
TEST_F(StopSignalsDeathTest, DuringStartUpTheFirstSignalEndsTheProcessWhateverItWaitsOn) {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          platform::installStopSignalHandlers();
          int ends[2];
          if (pipe(ends) != 0) std::_Exit(4);
          const pid_t reader = gettid();
          std::thread([signalNumber, reader, descriptor = ends[0]] {
            if (!eventually([&] { return isReading(reader, descriptor); })) std::_Exit(7);
            kill(getpid(), signalNumber);
          }).detach();
          char byte = 0;
          const ssize_t got = read(ends[0], &byte, 1);
          std::_Exit(got < 0 ? 5 : 6);
        },
        ::testing::ExitedWithCode(0), "")
        << signalNumber;
  }
}

// The folders are noted parent first; a folder that holds a file stays, and
// so does its parent, which is not empty then.
TEST_F(StopSignalsDeathTest, DuringStartUpTheNotedFoldersThatAreEmptyGo) {
  // The child runs this body again in a process of its own: the name must
  // not depend on the process.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "stop_signals_test_noted_folders";
  std::filesystem::remove_all(root);
  const std::filesystem::path empty = root / "empty" / "deeper";
  const std::filesystem::path holding = root / "holding";
  EXPECT_EXIT(
      {
        platform::installStopSignalHandlers();
        for (const std::filesystem::path& folder : {root, root / "empty", empty, holding}) {
          if (!platform::removeIfStartStopsWhileEmpty(folder)) std::_Exit(2);
        }
        std::filesystem::create_directories(empty);
        std::filesystem::create_directories(holding);
        std::ofstream(holding / "file") << "kept";
        const std::filesystem::path made = platform::makePrivateFolderRemovedIfStartStops(root, "private-");
        if (made.empty() || !std::filesystem::is_directory(made)) std::_Exit(3);
        raise(SIGTERM);
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(root / "empty"));
  EXPECT_TRUE(std::filesystem::is_regular_file(holding / "file"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(root)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"holding"}) << "the private folder went too";
  std::filesystem::remove_all(root);
}

}  // namespace
