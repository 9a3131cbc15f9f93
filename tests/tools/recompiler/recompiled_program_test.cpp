#include <gtest/gtest.h>

#include <cstring>

#include "tests/tools/recompiler/guest_program_harness.h"

// The same C file, built for the host with its main renamed.
extern "C" int host_program_main(void);
extern "C" volatile uint32_t results[];

namespace {

TEST(RecompiledProgram, ResultsMatchTheHostBuild) {
  const std::vector<uint8_t> guest = runMainAndReadResults(GUEST_ELF);
  ASSERT_EQ(host_program_main(), 0);
  std::vector<uint8_t> host(guest.size());
  std::memcpy(host.data(), const_cast<const uint32_t*>(results), host.size());
  EXPECT_EQ(guest, host);
}

}  // namespace
