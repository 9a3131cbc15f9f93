// The main program in its window while a sound server plays its output:
// SIGINT and SIGTERM end it the way closing the window does, with status 0
// and its memory card written, where SDL's audio start used to take both
// signals for quit events no one read. The server is PulseAudio with its
// null sink, started in a runtime folder of the test's own. The program runs
// from an empty working folder, which it leaves empty.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/command_output.h"
#include "tests/host/program_process.h"
#include "tests/host/test_files.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

// The demo's frame count on its card, wherever below the data folder the card lies.
std::vector<fs::path> cardFiles(const fs::path& dataFolder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dataFolder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename() == "FRAMES" && it->path().parent_path().filename() == "HALVORSUND-DEMO") {
      found.push_back(it->path());
    }
  }
  return found;
}

class StopSignalWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtimeFolder());
    chmod(runtimeFolder().c_str(), 0700);
    fs::create_directories(home());
    const std::string started = commandOutput(server() + "pulseaudio --start --exit-idle-time=-1 2>&1; echo status=$?");
    if (started.find("status=0") == std::string::npos ||
        commandOutput(server() + "pactl list short sinks 2>&1").find("null") == std::string::npos) {
      GTEST_SKIP() << "PulseAudio with a null sink cannot start here: " << started;
    }
    serverStarted_ = true;
  }
  // The server's folders go with the test's: it has ended before they do.
  void TearDown() override {
    if (!serverStarted_) return;
    std::system((server() + "pulseaudio --kill >/dev/null 2>&1").c_str());
    EXPECT_TRUE(eventually([&] { return std::system((server() + "pulseaudio --check 2>/dev/null").c_str()) != 0; },
                           std::chrono::milliseconds(50)))
        << "the sound server is still running";
  }

  fs::path runtimeFolder() const { return folder_ / "runtime"; }
  fs::path home() const { return folder_ / "home"; }
  fs::path dataFolder() const { return folder_ / "data"; }
  fs::path workingFolder() const { return folder_ / "work"; }
  // The environment that reaches the test's own server.
  std::string server() const {
    return "XDG_RUNTIME_DIR='" + runtimeFolder().string() + "' HOME='" + home().string() + "' ";
  }
  bool playsOnTheServer() const {
    return !commandOutput(server() + "pactl list short sink-inputs 2>/dev/null").empty();
  }

  std::unique_ptr<ProgramProcess> start(const std::vector<std::string>& arguments) {
    fs::create_directories(workingFolder());
    std::vector<std::string> words = {GAME_ELF};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return std::make_unique<ProgramProcess>(ProgramRun{
        PROGRAM,
        words,
        {"XDG_RUNTIME_DIR=" + runtimeFolder().string(), "HOME=" + home().string(),
         "LOCALAPPDATA=" + dataFolder().string(), "VORLANE_NO_SAVE_SETTINGS=1"},
        true,
        workingFolder()});
  }

  TemporaryFolder folder_;
  bool serverStarted_ = false;
};

TEST_F(StopSignalWindow, SigintAndSigtermEndTheWindowedProgramWithItsCardWritten) {
  const struct {
    int signal;
    std::vector<std::string> arguments;
  } cases[] = {{SIGINT, {}}, {SIGTERM, {}}, {SIGINT, {"--gs", "vulkan", "--debug-ui"}}, {SIGTERM, {"--gs", "vulkan"}}};
  for (const auto& row : cases) {
    const std::string name = std::string(row.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                             (row.arguments.empty() ? "" : " with " + row.arguments[1]);
    SCOPED_TRACE(name);
    fs::remove_all(dataFolder());
    const std::unique_ptr<ProgramProcess> program = start(row.arguments);
    ASSERT_TRUE(program->running());
    constexpr std::chrono::milliseconds kPollEvery{50};  // a look at the server runs a command
    ASSERT_TRUE(eventually([&] { return playsOnTheServer(); }, kPollEvery))
        << "the program plays nothing on the server\n" << program->output();
    ASSERT_TRUE(eventually([&] { return !cardFiles(dataFolder()).empty(); }, kPollEvery))
        << "no card was written\n" << program->output();
    const auto signalled = std::chrono::steady_clock::now();
    program->sendSignal(row.signal);
    const int status = program->finish(kGenerousWait);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    std::cout << name << ": ended " << seconds << " s after the signal\n";
    RecordProperty(name + " seconds", std::to_string(seconds));
    ASSERT_NE(status, -1) << "still running a minute after the signal\n" << program->output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program->output();
    const std::vector<fs::path> cards = cardFiles(dataFolder());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_GT(fs::file_size(cards.front()), 0u);
    EXPECT_EQ(folderEntries(workingFolder()), std::vector<std::string>{}) << "the working folder stays empty";
    if (row.arguments.size() > 2) {
      EXPECT_TRUE(fs::exists(dataFolder() / "vorlane-recomp" / "imgui.ini")) << "the debugger's layout";
    }
  }
}

}  // namespace
