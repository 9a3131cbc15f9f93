// The register trace reads its switch once per process, so it has a test
// program of its own.
#include <gtest/gtest.h>

#include <string>

#include "audio/spu2.h"
#include "tests/platform/scoped_environment.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Finds resume one character after each hit, so overlapping matches would count too; the two tags
// searched for here cannot overlap.
size_t countOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST(Spu2Trace, AnEmptyValueTurnsItOnForTheFirst200ReadsAndWrites) {
  ScopedEnvironment environment({"VORLANE_SPU2_TRACE"});
  environment.set("VORLANE_SPU2_TRACE", "");
  Spu2 spu2;
  CaptureStderr();
  // The log shows 0x1A0 for this 0xC1A0 access, so the trace prints the register offset without
  // the upper part of the address.
  spu2.writeRegister(0xC1A0, 0x0001);
  spu2.readRegister(0x344);
  for (int i = 0; i < 300; ++i) spu2.readRegister(0x198);
  const std::string text = GetCapturedStderr();
  EXPECT_NE(text.find("[spu2:W] reg=0x1A0 val=0x0001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[spu2:R] reg=0x344\n"), std::string::npos) << text;
  // 301 reads are made: the one of 0x344 and 199 of the 300 that follow fill the limit.
  EXPECT_EQ(countOf(text, "[spu2:R]"), 200u);
  EXPECT_EQ(countOf(text, "[spu2:W]"), 1u);
}

}  // namespace
