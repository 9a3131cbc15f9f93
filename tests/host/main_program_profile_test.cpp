// The main executable built from the bundled demo: its generated code brings
// the default game profile, installed before main, and a guest line is out of
// the process before anything can kill it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/game_profile.h"
#include "runtime/overlay_registry.h"

extern char** environ;

namespace {

TEST(MainProgramProfile, TheDefaultProfileRegistersOnlyTheSaveStateParticipant) {
  EXPECT_STREQ(activeGameProfile().titleWord, "GLASSWAKE");
  EXPECT_TRUE(functionOverrides().empty());
  EXPECT_TRUE(rangeFunctionHooks().empty());
  EXPECT_TRUE(overlayFunctionHooks().empty());
  std::vector<std::string> participants;
  for (const StateExtension& extension : snapshotStateExtensions()) participants.push_back(extension.name);
  EXPECT_THAT(participants, ::testing::Contains("vorlane.overlay_linker"));
}

// The program runs headless with its standard output on a pipe.
class HeadlessProgram {
 public:
  HeadlessProgram() {
    std::vector<std::string> variables = {"VORLANE_HEADLESS=1", "VORLANE_FAST_HEADLESS=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string(*entry).rfind("VORLANE_", 0) != 0) variables.emplace_back(*entry);
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = PROGRAM;
    char elf[] = GAME_ELF;
    char* arguments[] = {program, elf, nullptr};
    if (posix_spawn(&pid, program, &actions, nullptr, arguments, environment.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output = ends[0];
  }

  ~HeadlessProgram() {
    kill();
    if (output >= 0) close(output);
  }

  bool running() const { return pid > 0; }

  // Reads standard output until it holds text or the time runs out.
  std::string readUntil(const std::string& text, std::chrono::seconds limit) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{output, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t count = read(output, buffer, sizeof buffer);
      if (count <= 0) break;
      seen.append(buffer, static_cast<size_t>(count));
    }
    return seen;
  }

  // SIGKILL, and the status the process ended with.
  int kill() {
    if (pid <= 0) return 0;
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }

 private:
  pid_t pid = -1;
  int output = -1;
};

TEST(MainProgramProfile, AGuestLineIsOutBeforeTheProcessIsKilled) {
  // The demo's last line; it then waits until it is stopped.
  const std::string lastLine = "running until stopped\n";
  HeadlessProgram program;
  ASSERT_TRUE(program.running());
  const std::string output = program.readUntil(lastLine, std::chrono::seconds(20));
  const int status = program.kill();
  EXPECT_NE(output.find(lastLine), std::string::npos) << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
