/*
 * Checks that reading a guest string ends at its NUL, at the length cap or at the end of main RAM,
 * given a raw RAM pointer, a runtime or both.
 */
#include "runtime/guest_c_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime_test_support.h"

namespace {

TEST(GuestCString, StopsAtNulCapUnreadableByteAndEndOfRam) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  uint8_t* ram = runtime->memory.rdram();
  std::memcpy(ram + 0x100, "abcdef", 7);
  // These four bytes fill RAM up to its last address, 0x1FFFFFF, with no NUL after them, so the
  // reader has to stop there although the cap of 64 allows more.
  std::memset(ram + 0x1FFFFFC, 'x', 4);
  PS2Runtime* model = runtime.get();
  const struct {
    uint8_t* mainRam;
    PS2Runtime* runtime;
    uint32_t address;
    size_t maxLength;
    const char* expected;
  } cases[] = {
      {ram, nullptr, 0x100, 100, "abcdef"},      {ram, nullptr, 0x100, 3, "abc"},
      {ram, nullptr, 0x20000100, 100, "abcdef"}, {ram, nullptr, 0x100, 0, ""},
      {ram, nullptr, 0, 100, ""},                {nullptr, nullptr, 0x100, 100, ""},
      {nullptr, model, 0x100, 100, "abcdef"},    {ram, model, 0x1FFFFFC, 64, "xxxx"},
      {ram, nullptr, 0x1FFFFFC, 64, "xxxx"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(readGuestCString(row.mainRam, row.runtime, row.address, row.maxLength), row.expected)
        << std::hex << row.address << " cap " << row.maxLength;
  }
}

}  // namespace
