/*
 * Checks how calls to unimplemented library functions are reported. For each name the first eight
 * calls print a warning and throw, the ninth prints one suppression line and returns -1 in v0, and
 * later ones return -1 silently. The counts outlive a single call and don't depend on the runtime,
 * so the tests here use different names to stay independent of each other.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/stub_reporter.h"
#include "stub_fixture.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {
namespace {

using StubReporterTest = StubTest;

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The error text of one reporter call, or "" when it returned.
std::string reportOnce(const char* name, R5900Context& ctx) {
  try {
    // Memory and runtime are null: the report is built from the name and the registers alone.
    reportUnimplementedStub(name, nullptr, &ctx, nullptr);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST_F(StubReporterTest, EightWarningsThenOneSuppressionLineThenSilence) {
  ctx.pc = 0x1234;
  // The upper half is set to show that the report prints the low 32 bits of ra, 0x105000.
  ctx.r[31].u64[0] = 0xFFFFFFFF00105000ull;
  ctx.r[2].u64[0] = 0x40;
  setArg(0, 1);
  setArg(1, 0xABC);
  testing::internal::CaptureStderr();
  for (int call = 1; call <= 8; ++call) {
    EXPECT_EQ(reportOnce("reporterCountsStub", ctx), "Unimplemented PS2 stub called: reporterCountsStub");
  }
  // Calls that throw leave v0 alone, which also keeps the number in the warning at 0x40 for all
  // eight.
  EXPECT_EQ(ctx.r[2].u64[0], 0x40u);
  EXPECT_EQ(reportOnce("reporterCountsStub", ctx), "");
  const std::string nine = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(nine, "Warning: Unimplemented PS2 stub called. name=reporterCountsStub PC=0x1234, RA=0x105000, "
                          "Stub# guess (from $v0)=0x40\n  Args: $a0=0x1, $a1=0xabc, $a2=0x0, $a3=0x0\n"),
            8u);
  EXPECT_EQ(countOf(nine, "Warning: Further calls to PS2 stub 'reporterCountsStub' are suppressed after 8 warnings\n"),
            1u);
  // The suppressed call returns -1 across 64 bits and clears the upper half of the register.
  EXPECT_EQ(ctx.r[2].u64[0], 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(ctx.r[2].u64[1], 0u);

  // Cleared so that the -1 below must come from the tenth call.
  ctx.r[2].u64[0] = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(reportOnce("reporterCountsStub", ctx), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(v0(), -1);

  testing::internal::CaptureStderr();
  // A second name still throws after the first is silenced, since it has its own count.
  EXPECT_NE(reportOnce("reporterOtherStub", ctx), "");
  testing::internal::GetCapturedStderr();
}

TEST_F(StubReporterTest, NullNameCountsAsUnknown) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(reportOnce(nullptr, ctx), "Unimplemented PS2 stub called: unknown");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("name=unknown PC=0x"), std::string::npos);
}

TEST_F(StubReporterTest, ReportOnlyStubsNameThemselvesAndCountSeparately) {
  testing::internal::CaptureStderr();
  try {
    call(sceDeci2Open);
    ADD_FAILURE() << "sceDeci2Open returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unimplemented PS2 stub called: sceDeci2Open");
  }
  // Eight calls throw and the ninth returns; v0 started at 0, so the -1 below comes from that
  // ninth call.
  for (int i = 0; i < 9; ++i) {
    try {
      call(sceDmaRecv);
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(v0(), -1);
  // Still throws although sceDmaRecv has used up its warnings.
  EXPECT_THROW(call(sceDmaRecvI), std::runtime_error);
  EXPECT_THROW(call(sceRpcGetFPacket2), std::runtime_error);
  testing::internal::GetCapturedStderr();
}

TEST_F(StubReporterTest, EveryReportOnlyStubPassesItsOwnName) {
  struct Case {
    void (*stub)(uint8_t*, R5900Context*, PS2Runtime*);
    const char* name;
  };
  // Each function stands beside the name it must report, which catches one that passes its
  // neighbour's name. A single call each stays below the limit of eight, so all of them throw.
  const Case cases[] = {
      {sceSetBrokenLink, "sceSetBrokenLink"},   {sceSetPtm, "sceSetPtm"},
      {sceDmaPause, "sceDmaPause"},             {sceDmaRecvN, "sceDmaRecvN"},
      {sceDmaWatch, "sceDmaWatch"},             {sceRpcFreePacket, "sceRpcFreePacket"},
      {sceRpcGetFPacket, "sceRpcGetFPacket"},   {sceDeci2Close, "sceDeci2Close"},
      {sceDeci2ExLock, "sceDeci2ExLock"},       {sceDeci2ExRecv, "sceDeci2ExRecv"},
      {sceDeci2ExReqSend, "sceDeci2ExReqSend"}, {sceDeci2ExSend, "sceDeci2ExSend"},
      {sceDeci2ExUnLock, "sceDeci2ExUnLock"},   {sceDeci2Poll, "sceDeci2Poll"},
      {sceDeci2ReqSend, "sceDeci2ReqSend"},     {sceTtyHandler, "sceTtyHandler"},
      {sceTtyInit, "sceTtyInit"},               {sceTtyRead, "sceTtyRead"},
      {sceTtyWrite, "sceTtyWrite"},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    try {
      call(c.stub);
      ADD_FAILURE() << c.name << " returned";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Unimplemented PS2 stub called: ") + c.name);
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace ps2_stubs
