/*
 * Lets forked children fault on purpose and compares the report they leave on standard error, and
 * the signal that ends them, with what is expected. The crash tests hand a fault function to
 * runCrashingChild, which installs the handler inside the child, so the test process itself never
 * carries it. The faults sit in external functions because the trace is searched for their names.
 * The last two tests start no child: they call the formatting functions with made-up addresses,
 * where the whole text can be compared.
 */
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/crash_report_format.h"
#include "platform/platform.h"
#include "tests/platform/crash_child.h"

// The faulting functions have external names so that the stack trace can
// name them (the test is linked with its symbols exported).
extern "C" {

// Read through volatiles, so the compiler cannot see the faults coming.
volatile std::uintptr_t crashTestNullAddress = 0;
// Not zero, so that the report shows it prints the real address: 0x10 must come back in the access
// line.
volatile std::uintptr_t crashTestNearNullAddress = 0x10;
// An address in no loaded module, for which the report has to fall back to "<unknown> + 0x0".
volatile std::uintptr_t crashTestCodeOutsideModules = 0x18;
// The recursion counts up from 0 and so does not meet -1 before the stack runs out. Being
// volatile, it keeps the compiler from treating the recursion as endless.
volatile int crashTestUnreachedDepth = -1;

[[gnu::noinline]] void crashTestReadThroughNull() {
  static_cast<void>(*reinterpret_cast<volatile int*>(crashTestNullAddress));
}

[[gnu::noinline]] void crashTestWriteNearNull() { *reinterpret_cast<volatile int*>(crashTestNearNullAddress) = 1; }

// The fault comes from fetching the instruction, so the program counter and the address accessed
// are both 0x18.
[[gnu::noinline]] void crashTestJumpOutsideModules() {
  reinterpret_cast<void (*)()>(crashTestCodeOutsideModules)();
}

// The volatiles force a real division at run time; on x86 an integer division by zero raises
// SIGFPE.
[[gnu::noinline]] void crashTestDivideByZero() {
  volatile int zero = 0;
  volatile int quotient = 7 / zero;
  static_cast<void>(quotient);
}

[[gnu::noinline]] void crashTestIllegalInstruction() { __builtin_trap(); }

// Each level takes at least 1 KiB, so a stack of 8 MiB is gone in about 8000 calls. Adding
// frame[0] after the call returns keeps it from becoming a tail call, which could run as a loop
// without using any stack.
[[gnu::noinline]] int crashTestRecurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == crashTestUnreachedDepth) return 0;
  return crashTestRecurse(depth + 1) + frame[0];
}

[[gnu::noinline]] void crashTestOverflowStack() { static_cast<void>(crashTestRecurse(0)); }

// A handler cannot run on a stack that is used up, and an alternate signal stack belongs to one
// thread, so the worker asks for its own before it overflows.
[[gnu::noinline]] void crashTestOverflowWorkerStack() {
  std::thread([] {
    platform::useCrashStackOnThisThread();
    crashTestOverflowStack();
  }).join();
}

// Counts down to 0 and faults there, leaving depth + 1 frames of its own on the stack. The
// addition after the call keeps those frames, as in crashTestRecurse.
[[gnu::noinline]] int crashTestDeepCall(int depth) {
  volatile char frame[16];
  frame[0] = static_cast<char>(depth);
  if (depth <= 0) {
    crashTestReadThroughNull();
    return 0;
  }
  return crashTestDeepCall(depth - 1) + frame[0];
}

// 40 down to 0 makes 41 nested calls, well past the 24 frames the trace may show.
[[gnu::noinline]] void crashTestFaultDeep() { static_cast<void>(crashTestDeepCall(40)); }

// A second install that reports success ends the child with status 3. The parent then sees signal
// 0 instead of SIGSEGV and the test fails.
[[gnu::noinline]] void crashTestInstallTwiceThenFault() {
  if (platform::installCrashHandler("SECOND")) std::_Exit(3);
  crashTestReadThroughNull();
}
}

namespace {

ChildCrash runCrashingChild(void (*fault)()) {
  return runInCrashingChild([fault] {
    platform::installCrashHandler("FIRST");
    fault();
  });
}

// Goes on one character after the last match, so overlapping matches count too: "aa" is in "aaa"
// twice.
int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

struct FaultCase {
  const char* name;
  void (*fault)();
  int signalNumber;
  const char* firstLine;   // regex
  const char* accessLine;  // nullptr: no access line expected
  const char* namedFrame;  // a frame the trace must reach
};

// The exception code is the signal number in hex: SIGSEGV is 11, so 0x0000000B. Addresses that
// change from run to run are matched by pattern or left out, as in the stack overflow rows. The
// jump row names no function and only asks that the trace gets as far as a third frame.
const FaultCase faultCases[] = {
    {"null read", crashTestReadThroughNull, SIGSEGV,
     "^\n\\[CRASH\\]\\[FIRST\\] Exception 0x0000000B at 0x[0-9a-f]+ \\([^ ]*platform_crash_test \\+ 0x[0-9A-F]+\\)\n",
     "[CRASH] Access violation reading address 0x0\n", "crashTestReadThroughNull + 0x"},
    {"write near null", crashTestWriteNearNull, SIGSEGV, "Exception 0x0000000B at ",
     "[CRASH] Access violation writing address 0x10\n", "crashTestWriteNearNull + 0x"},
    {"jump outside modules", crashTestJumpOutsideModules, SIGSEGV,
     "Exception 0x0000000B at 0x18 \\(<unknown> \\+ 0x0\\)\n", "[CRASH] Access violation reading address 0x18\n",
     "  #02 0x"},
    {"divide by zero", crashTestDivideByZero, SIGFPE, "Exception 0x00000008 at 0x[0-9a-f]+ \\([^ ]+ \\+ 0x", nullptr,
     "crashTestDivideByZero + 0x"},
    {"illegal instruction", crashTestIllegalInstruction, SIGILL, "Exception 0x00000004 at ", nullptr,
     "crashTestIllegalInstruction + 0x"},
    {"stack overflow", crashTestOverflowStack, SIGSEGV, "Exception 0x0000000B at ", "[CRASH] Access violation writing",
     "crashTestRecurse + 0x"},
    {"stack overflow on a worker thread", crashTestOverflowWorkerStack, SIGSEGV, "Exception 0x0000000B at ",
     "[CRASH] Access violation writing", "crashTestRecurse + 0x"},
};

TEST(CrashHandler, ReportsEachFaultAndEndsWithItsSignal) {
  for (const FaultCase& entry : faultCases) {
    SCOPED_TRACE(entry.name);
    const ChildCrash result = runCrashingChild(entry.fault);
    EXPECT_EQ(result.signalNumber, entry.signalNumber);
    EXPECT_THAT(result.standardError, ContainsRegex(entry.firstLine));
    if (entry.accessLine != nullptr) {
      EXPECT_THAT(result.standardError, HasSubstr(entry.accessLine));
    } else {
      // SIGFPE and SIGILL are not about a memory address, so an access line there would be
      // misleading.
      EXPECT_THAT(result.standardError, Not(HasSubstr("Access violation")));
    }
    EXPECT_THAT(result.standardError, HasSubstr("  #00 0x"));
    EXPECT_THAT(result.standardError, HasSubstr(entry.namedFrame));
  }
}

TEST(CrashHandler, StackTraceStopsAtTwentyFourFrames) {
  const ChildCrash result = runCrashingChild(crashTestFaultDeep);
  EXPECT_THAT(result.standardError, HasSubstr("  #23 0x"));
  EXPECT_THAT(result.standardError, Not(HasSubstr("  #24 ")));
  // Frames 0 to 23 make 24 lines. The count also catches a frame printed twice, which the two
  // checks above would let through.
  EXPECT_EQ(countOf(result.standardError, "\n  #"), 24);
}

TEST(CrashHandler, InstallsOnceAndKeepsTheFirstTitleWord) {
  const ChildCrash result = runCrashingChild(crashTestInstallTwiceThenFault);
  EXPECT_EQ(result.signalNumber, SIGSEGV);
  // Only the exception line has a title right after the tag; access lines start with "[CRASH] "
  // and are not counted.
  EXPECT_EQ(countOf(result.standardError, "[CRASH]["), 1);
  EXPECT_THAT(result.standardError, HasSubstr("[CRASH][FIRST] Exception"));
}

using platform::crash::AddressOrigin;
using platform::crash::frameLine;

struct FrameCase {
  const char* name;
  unsigned index;
  std::uintptr_t address;
  AddressOrigin origin;
  const char* expected;
};

// The offset is taken from the symbol when there is one, 0x401234 - 0x401200 = 0x34, else from the
// module's base, 0x7f00001abc - 0x7f00000000 = 0x1ABC. Addresses print in lower case and offsets
// in upper case.
TEST(CrashReportFormat, FrameLinesFallBackFromSymbolToModuleToPlaceholder) {
  const FrameCase cases[] = {
      {"symbol", 3, 0x401234, {"/bin/game", 0x400000, "run_frame", 0x401200}, "  #03 0x401234 run_frame + 0x34\n"},
      {"module only", 12, 0x7f00001abc, {"/lib/libx.so", 0x7f00000000, nullptr, 0},
       "  #12 0x7f00001abc /lib/libx.so + 0x1ABC\n"},
      {"nothing", 0, 0xdead, {}, "  #00 0xdead ? + 0x0\n"},
  };
  for (const FrameCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    const auto line = frameLine(entry.index, entry.address, entry.origin);
    EXPECT_EQ(std::string(line.text, line.length), entry.expected);
  }
}

TEST(CrashReportFormat, ExceptionLinePadsTheCodeAndKeepsLongTitlesInBounds) {
  const platform::crash::FaultDescription fault{"PELLOWMIRE", SIGBUS, 0x4010, true, false, 0x20};
  const auto line = platform::crash::exceptionLine(fault, {"/bin/game", 0x4000, nullptr, 0});
  EXPECT_EQ(std::string(line.text, line.length), "\n[CRASH][PELLOWMIRE] Exception 0x00000007 at 0x4010 (/bin/game + 0x10)\n");

  const std::string longPath(2000, 'p');
  const auto longLine = platform::crash::exceptionLine(fault, {longPath.c_str(), 0x4000, nullptr, 0});
  // A path of 2000 characters does not fit, so the line is cut to one character less than its
  // buffer.
  EXPECT_EQ(longLine.length, sizeof(longLine.text) - 1);
}

}  // namespace
