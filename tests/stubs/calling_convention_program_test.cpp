/*
 * Runs a guest program's main in the harness and compares its printed text, its sprintf result and
 * its 64-bit quotients and remainders with what the host computes from the macros in
 * calling_convention_cases.h. SetUp runs main anew for each test with stdout captured; the tests
 * then read the guest's globals by symbol name. The host expands the call macros with variadic
 * helpers of its own.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/stubs/programs/calling_convention_cases.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// The string is built from vsnprintf's count and not up to the terminator, so a NUL printed by %c
// stays in the text.
std::string hostFormatList(const char* format, va_list arguments) {
  char text[256];
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  return std::string(text, static_cast<size_t>(length));
}

__attribute__((format(printf, 1, 2))) std::string hostFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = hostFormatList(format, arguments);
  va_end(arguments);
  return text;
}

// sprintf's form: the text into out, its length as the result.
__attribute__((format(printf, 2, 3))) int hostSprintf(std::string& out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  out = hostFormatList(format, arguments);
  va_end(arguments);
  return static_cast<int>(out.size());
}

class CallingConventionProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture has to surround the call, since the guest's printf output is taken from the
    // host's stdout.
    testing::internal::CaptureStdout();
    harness.call(harness.symbolAddress("main"));
    printed = testing::internal::GetCapturedStdout();
  }

  std::vector<uint8_t> symbolBytes(const char* name) const {
    return harness.readBytes(harness.symbolAddress(name), harness.symbolSize(name));
  }

  GuestProgramHarness harness{CALLING_CONVENTION_ELF};
  std::string printed;
};

TEST_F(CallingConventionProgramTest, PrintfAndSprintfPrintWhatTheHostPrintsForTheSameCalls) {
  std::string expected;
#define HOST_PRINTF(...) expected += hostFormat(__VA_ARGS__);
  PRINTF_CALLS(HOST_PRINTF)
#undef HOST_PRINTF
  EXPECT_EQ(printed, expected);

  std::string expectedText;
  const int expectedLength = SPRINTF_CALL(hostSprintf, expectedText);
  const std::vector<uint8_t> text = symbolBytes("sprintf_text");
  // The comparison stops at the first NUL, so bytes behind the text in the guest's buffer do not
  // matter; the returned length is checked separately.
  EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), expectedText.c_str());
  int32_t length = 0;
  std::memcpy(&length, symbolBytes("sprintf_length").data(), sizeof length);
  EXPECT_EQ(length, expectedLength);
}

TEST_F(CallingConventionProgramTest, SixtyFourBitDivisionAndRemainderMatchTheHost) {
  struct Pair {
    int64_t dividend;
    int64_t divisor;
  };
#define AS_PAIR(dividend, divisor) {dividend, divisor},
  // No pair may have divisor 0 or be INT64_MIN / -1: the host divides them too, and both are
  // undefined in C++.
  const Pair pairs[] = {DIVISION_PAIRS(AS_PAIR)};
#undef AS_PAIR
  const std::vector<uint8_t> bytes = symbolBytes("division_results");
  // A pair takes 16 bytes and its four results 32, hence the factor 2.
  ASSERT_EQ(bytes.size(), sizeof pairs * 2);
  for (size_t i = 0; i < std::size(pairs); ++i) {
    const Pair& pair = pairs[i];
    const uint64_t dividend = static_cast<uint64_t>(pair.dividend);
    const uint64_t divisor = static_cast<uint64_t>(pair.divisor);
    // The same bits are divided twice: -7 / 2 would give -3 and -1 signed, but 9223372036854775804
    // and 1 unsigned.
    uint64_t guest[4];
    std::memcpy(guest, bytes.data() + i * sizeof guest, sizeof guest);
    SCOPED_TRACE(std::to_string(pair.dividend) + " / " + std::to_string(pair.divisor));
    EXPECT_EQ(static_cast<int64_t>(guest[0]), pair.dividend / pair.divisor) << "signed quotient";
    EXPECT_EQ(static_cast<int64_t>(guest[1]), pair.dividend % pair.divisor) << "signed remainder";
    EXPECT_EQ(guest[2], dividend / divisor) << "unsigned quotient";
    EXPECT_EQ(guest[3], dividend % divisor) << "unsigned remainder";
  }

  // The host cannot compute this case, as division by zero is undefined there, so the expected 0
  // is written out.
  int64_t quotientByZero = -1;
  std::memcpy(&quotientByZero, symbolBytes("quotient_by_zero").data(), sizeof quotientByZero);
  EXPECT_EQ(quotientByZero, 0) << "the host replacement's answer: the signed division went through it";
}

}  // namespace
