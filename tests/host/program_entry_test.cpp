/*
 * Checks the title made from a boot file's name, the debugger's attachment through ZUNO_DEBUG_UI
 * and the messages onTerminate leaves behind. Attaching stores a callback and a pointer to the
 * caller's state in the runtime, and it comes before initializeRuntime. The onTerminate cases run
 * as death tests, since the call ends its process.
 */
#include "host/program_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "debugger/debugger_ui.h"
#include "host/boot_elf_path.h"
#include "host/runtime_settings.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

namespace {

TEST(BootWindowTitle, UnknownFilesShowTheirNameAlone) {
  EXPECT_EQ(bootWindowTitle("SLES_123.45"), "Halvorsund | SLES_123.45");
  EXPECT_EQ(bootWindowTitle("demo_elf.elf"), "Halvorsund | demo_elf.elf");
  EXPECT_EQ(bootWindowTitle(""), "Halvorsund | ");
}

// The name is taken from the built-in path, so changing kDefaultBootElf to another file breaks
// this expectation.
TEST(BootWindowTitle, TheDefaultBootFileNamesTheGame) {
  const std::string bootFile = std::filesystem::path(kDefaultBootElf).filename().string();
  EXPECT_EQ(bootWindowTitle(bootFile), "Halvorsund | Pellowmire (Europe) | KOVA.04E");
}

TEST(DebuggerAttachment, FollowsZunoDebugUi) {
  ScopedEnvironment environment({"ZUNO_DEBUG_UI"});
  // A null value stands for an unset variable. Unset, empty and "0" leave the debugger off, while
  // "yes" shows that the value need not be "1".
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& [value, attached] : cases) {
    if (value != nullptr) {
      environment.set("ZUNO_DEBUG_UI", value);
    } else {
      environment.unset("ZUNO_DEBUG_UI");
    }
    // A new runtime for each case, so a callback set by one case cannot be seen by the next.
    auto runtime = std::make_unique<PS2Runtime>();
    DebugUiState state;
    EXPECT_EQ(attachDebuggerIfRequested(*runtime, state), attached) << (value ? value : "unset");
    EXPECT_EQ(runtime->debugDraw == debugUiDrawCallback, attached);
    EXPECT_EQ(runtime->debugUserData == &state, attached);
  }
}

TEST(DebuggerAttachment, AHeadlessRunSetsNothingUp) {
  ScopedEnvironment environment({"ZUNO_DEBUG_UI", "VORLANE_HEADLESS", "VORLANE_GS_BACKEND"});
  environment.set("ZUNO_DEBUG_UI", "1");
  environment.set("VORLANE_HEADLESS", "1");
  environment.set("VORLANE_GS_BACKEND", "cpu");
  // Declared outside the block because the runtime holds its address and because it is read after
  // the runtime is gone.
  DebugUiState state;
  {
    auto runtime = std::make_unique<PS2Runtime>();
    // The request is still accepted in a headless run; it is the initialisation after it that must
    // leave the debugger inactive.
    ASSERT_TRUE(attachDebuggerIfRequested(*runtime, state));
    ASSERT_TRUE(initializeRuntime(*runtime, "Halvorsund Test"));
    EXPECT_EQ(runtime->debugActive, 0);
  }
  EXPECT_EQ(state.initialized, 0);
  EXPECT_EQ(state.windowOpen, 1);
}

// onTerminate runs inside a handler, as the terminate mechanism calls it.
template <typename Thrown>
void terminateWhileHandling(Thrown thrown) {
  try {
    throw thrown;
  } catch (...) {
    // The exception is current only inside this handler; after it, onTerminate would find none.
    onTerminate();
  }
}

TEST(OnTerminateDeathTest, NamesTheExceptionAndAborts) {
  // The pattern is matched against the child's standard error. A std::system_error is also a
  // std::exception, so the more specific type has to be recognised first for its code to be
  // printed.
  EXPECT_DEATH(terminateWhileHandling(std::system_error(std::make_error_code(std::errc::invalid_argument), "bad")),
               "\\[terminate\\] unhandled exception\n\\[terminate\\] std::system_error code=22 category=generic "
               "message=bad: Invalid argument");
  EXPECT_DEATH(terminateWhileHandling(std::runtime_error("broken")),
               "\\[terminate\\] unhandled exception\n\\[terminate\\] std::exception: broken");
  EXPECT_DEATH(terminateWhileHandling(7), "\\[terminate\\] unhandled exception\n\\[terminate\\] non-std exception");
  // Called with no exception in flight, it prints the first line alone, which the closing $
  // checks.
  EXPECT_DEATH(onTerminate(), "\\[terminate\\] unhandled exception\n$");
}

}  // namespace
