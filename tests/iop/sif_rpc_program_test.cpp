// A guest-kit program calls an IOP module's RPC server through the SIF, and
// the module's greeting command reaches the program's command handler.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "common/host_paths.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// The run is cut off after this many vblanks, so the guest must have stored its results by then.
constexpr uint64_t kStopAfterVblanks = 20;
constexpr int32_t kSemaphoreZero = -419;

// Copied byte for byte from the guest's results symbol, so order and sizes have to match the
// guest's own structure. The fields are 4-byte values without padding, 27 words or 108 bytes in
// all.
struct Results {
  int32_t moduleId;
  int32_t bindTries;
  uint32_t server;
  int32_t callResults[2];
  uint32_t replies[2][4];
  int32_t polls[2][2];
  int32_t endCalls;
  uint32_t endArguments[2];
  int32_t greetings;
  uint32_t greeting[5];
  uint32_t greetingData;
};

TEST(SifRpcProgram, CallsAnIopModulesServerBlockingAndWithoutWait) {
  ScopedEnvironment environment{"VORLANE_TURBO"};
  environment.set("VORLANE_TURBO", "1");
  const RuntimeIoPaths saved = runtimeIoPathsStorage();
  // Set before the program starts, so that host paths used by the guest lead to the folder with
  // the server module.
  runtimeIoPathsStorage().hostRoot = std::filesystem::path(RPC_SERVER_IRX).parent_path();

  GuestProgramHarness program(SIF_RPC_CLIENT_ELF);
  runFromEntryFor(program.runtime(), program.symbolAddress("_start"), GuestProgramHarness::kStackTop,
                  kStopAfterVblanks);
  runtimeIoPathsStorage() = saved;

  Results results;
  const std::vector<uint8_t> bytes = program.readBytes(program.symbolAddress("results"), sizeof results);
  std::memcpy(&results, bytes.data(), sizeof results);
  EXPECT_EQ(results.moduleId, 1) << "the module loads from its image";
  EXPECT_LE(results.bindTries, 200) << "the module's thread registered its server";
  EXPECT_NE(results.server, 0u);
  for (uint32_t call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(results.callResults[call], 0);
    // The first and last words follow the call, 1 then 2, so a reply left over from the first call
    // cannot pass for the second.
    const uint32_t expected[4] = {call + 1, 16, 0x1112, call + 1};
    EXPECT_EQ(std::memcmp(results.replies[call], expected, sizeof expected), 0)
        << std::hex << results.replies[call][0] << " " << results.replies[call][1] << " "
        << results.replies[call][2] << " " << results.replies[call][3];
    // The first poll takes the signal and the second must find the semaphore empty; a double
    // signal would let both succeed.
    EXPECT_GT(results.polls[call][0], 0) << "the call signalled its semaphore";
    EXPECT_EQ(results.polls[call][1], kSemaphoreZero) << "once";
  }
  EXPECT_EQ(results.endCalls, 2);
  // Both calls hand the end function the same argument, the value returned by the first successful
  // poll.
  EXPECT_EQ(results.endArguments[0], static_cast<uint32_t>(results.polls[0][0]));
  EXPECT_EQ(results.endArguments[1], static_cast<uint32_t>(results.polls[0][0]));

  // A lost greeting would leave 0 here and a repeated one 2.
  EXPECT_EQ(results.greetings, 1) << "the module's command ran the handler once";
  EXPECT_EQ(results.greeting[0], 20u) << "packet size, no extra data";
  EXPECT_EQ(results.greeting[2], 0x12u) << "the command id";
  EXPECT_EQ(results.greeting[4], 0x600DF00Du);
  EXPECT_EQ(results.greetingData, 0xDA7Au);
}

}  // namespace
