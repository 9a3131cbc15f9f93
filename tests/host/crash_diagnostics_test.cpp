/*
 * Makes a child process crash in a chosen way and checks the signal that ended it and what it
 * wrote to standard error. A fault must be reported by the installed filter, while an uncaught C++
 * exception must reach the terminate handler and leave no crash report. The last test needs no
 * child, as it compares startup messages built from given CPU feature flags.
 */
#include "host/crash_diagnostics.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <thread>

#include "host/program_entry.h"
#include "tests/platform/crash_child.h"

namespace {

// Volatile, so the compiler must load the address at run time and cannot see a constant null read
// that it may drop or turn into another trap.
volatile std::uintptr_t nullAddress = 0;

void readThroughNull() { static_cast<void>(*reinterpret_cast<volatile int*>(nullAddress)); }

using testing::HasSubstr;
using testing::Not;

TEST(CrashExceptionFilter, NamesTheTitleWordOrTewl) {
  // Null and empty title words both fall back to TEWL. The code 0x0000000B is 11, the number of
  // SIGSEGV on Linux.
  const struct {
    const char* titleWord;
    const char* expected;
  } cases[] = {{"PELLOWMIRE", "\n[CRASH][PELLOWMIRE] Exception 0x0000000B at 0x"},
               {nullptr, "\n[CRASH][TEWL] Exception"},
               {"", "\n[CRASH][TEWL] Exception"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.expected);
    // The read ends its process, so each case gets a child of its own and the loop goes on in the
    // parent.
    const ChildCrash result = runInCrashingChild([&entry] {
      installCrashExceptionFilter(entry.titleWord);
      readThroughNull();
    });
    EXPECT_EQ(result.signalNumber, SIGSEGV);
    EXPECT_THAT(result.standardError, HasSubstr(entry.expected));
    EXPECT_THAT(result.standardError, HasSubstr("[CRASH] Access violation reading address 0x0\n  #00 "));
  }
}

// An uncaught language exception belongs to the terminate path, not here.
TEST(CrashExceptionFilter, LeavesUncaughtExceptionsToTerminate) {
  const ChildCrash result = runInCrashingChild([] {
    installCrashExceptionFilter("PELLOWMIRE");
    // Set inside the child, so the test process keeps its own terminate handler.
    std::set_terminate(onTerminate);
    // No test framework catches on a thread of its own.
    std::thread([] { throw std::runtime_error("left uncaught"); }).join();
  });
  EXPECT_EQ(result.signalNumber, SIGABRT);
  EXPECT_THAT(result.standardError, HasSubstr("[terminate] std::exception: left uncaught"));
  EXPECT_THAT(result.standardError, Not(HasSubstr("[CRASH]")));
}

TEST(MissingCpuFeatures, NamesWhatTheProcessorLacks) {
  // An empty message means nothing is lacking, so a caller can test for that alone.
  EXPECT_EQ(missingCpuFeaturesMessage({.avx2 = true, .fma = true}), "");
  EXPECT_EQ(missingCpuFeaturesMessage({.avx2 = false, .fma = true}),
            "[startup] This processor lacks AVX2, which this program needs; it cannot run on this computer.\n");
  EXPECT_EQ(missingCpuFeaturesMessage({.avx2 = true, .fma = false}),
            "[startup] This processor lacks FMA3, which this program needs; it cannot run on this computer.\n");
  EXPECT_EQ(missingCpuFeaturesMessage({}),
            "[startup] This processor lacks AVX2 and FMA3, which this program needs; it cannot run on this computer.\n");
}

}  // namespace
