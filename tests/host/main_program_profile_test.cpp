// The main executable built from the bundled demo: its generated code brings
// the default game profile, installed before main, and a guest line is out of
// the process before anything can kill it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/game_profile.h"
#include "runtime/overlay_registry.h"
#include "tests/host/program_process.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/scoped_environment.h"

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

TEST(MainProgramProfile, AGuestLineIsOutBeforeTheProcessIsKilled) {
  // The demo's last line; it then waits until it is stopped.
  const std::string lastLine = "running until stopped\n";
  TemporaryFolder cards;
  ProgramProcess program({PROGRAM,
                          {GAME_ELF},
                          {"VORLANE_HEADLESS=1", "VORLANE_FAST_HEADLESS=1", "VORLANE_GS_BACKEND=cpu",
                           "VORLANE_MC0_DIR=" + (cards / "mc0").string()},
                          false,
                          {}});
  ASSERT_TRUE(program.running());
  const std::string output = program.readUntil(lastLine, kGenerousWait);
  const int status = program.kill();
  EXPECT_NE(output.find(lastLine), std::string::npos) << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
