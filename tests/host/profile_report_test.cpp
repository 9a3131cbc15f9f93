// The profiled dump's summary lines from counters set by hand, and the lines
// of a dump taken with VORLANE_PROFILE set.
#include "host/profile_report.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "gs/gs.h"
#include "gs/gs_profile.h"
#include "gs/gs_texture_cache.h"
#include "gs/raster/raster_profile.h"
#include "gs/vulkan/vulkan_profile.h"
#include "host/test_automation.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/gs_test_picture.h"
#include "tests/platform/scoped_environment.h"
#include "vu/vif_profile.h"
#include "vu/vu_profile.h"

namespace {

// Nanoseconds in one second, the unit of the first value in a ProfileMark.
constexpr int64_t kSecond = 1'000'000'000;

// Takes whatever earlier work counted.
void drainCounters() {
  // The same mark is both start and end, so the interval is empty, and the text is thrown away.
  // The call is made for its side effect: writing the lines sets the counters back to 0. Without
  // it, work counted by an earlier test in this process would show up in the exact numbers
  // expected below.
  ProfileMark mark;
  std::ostringstream ignored;
  writeProfileLines(mark, mark, nullptr, ignored);
}

// Counters left alone here, such as the one behind dma, are expected to print as 0, so this relies
// on drainCounters having run first.
void countSomeWork() {
  // Times are counted in microseconds and printed in milliseconds with one decimal: 12345 becomes
  // ee=12.3ms.
  eeGuestExecutionMicros = 12345;
  vif1ProfileMicros = 2500;
  vif1ProfileCalls = 3;
  gsGifProfile().microseconds = 1000;
  gsGifProfile().packets = 7;
  GSRasterProfileCounters& raster = gsRasterProfileCounters();
  // The totals agree with their parts: 3000 + 1000 microseconds fast and slow make 4000, and 500 +
  // 76 triangles make 576.
  raster.triangleMicros = 4000;
  raster.triangles = 576;
  raster.triangleFastMicros = 3000;
  raster.triangleFastCount = 500;
  raster.triangleSlowMicros = 1000;
  raster.triangleSlowCount = 76;
  raster.triangleParallelRuns = 2;
  raster.trianglePixels = 1500000;
  raster.spriteMicros = 500;
  raster.sprites = 4;
  raster.spriteParallelRuns = 1;
  raster.spritePixels = 250000;
  raster.triangleFailures[GSRasterProfileCounters::FailAlphaTest] = 1;
  raster.triangleFailures[GSRasterProfileCounters::FailGouraud] = 14;
  // These two are the outer numbers of sz=5/0/6; the middle one is not set here and stays 0.
  raster.triangleFailures[GSRasterProfileCounters::FailSizeSmall] = 5;
  raster.triangleFailures[GSRasterProfileCounters::FailSizeLarge] = 6;
  raster.spriteDirect32 = 3;
  raster.spriteUntextured = 1;
  GSCpuProfileCounters& cpu = gsCpuProfileCounters();
  cpu.fillMicros = 100;
  cpu.fillCalls = 2;
  cpu.fill32Calls = 2;
  // 286720 pixels, printed in millions as Mpx=0.29.
  cpu.fillPixels = 640 * 448;
  cpu.uploadMicros = 300;
  cpu.uploadCalls = 5;
  // Printed in units of 1024 bytes: 20480 / 1024 = 20KB.
  cpu.uploadBytes = 20480;
  cpu.uploadsByClass[GSCpuProfileCounters::Upload32] = 4;
  cpu.uploadsByClass[GSCpuProfileCounters::Upload4] = 1;
  // 0.05 ms, which the line shows rounded up as copy=0.1ms.
  cpu.copyMicros = 50;
  cpu.copyCalls = 1;
  GSTextureProfileCounters& textures = gsTextureProfileCounters();
  textures.decodeMicros = 700;
  textures.hits = 9;
  textures.misses = 3;
  textures.missesByClass[GSTextureProfileCounters::MissT8] = 3;
  textures.decodedTexels = 30000;
  vu1ProfileMicros = 800;
  vuProfileCycles = 1000;
  vuProfileCapped = 1;
  vu0ProfileCalls = 6;
  vu0ProfileVi1Clear = 2;
  vu0ProfileVi1Set = 4;
  iopStepMicroseconds = 900;
  vulkanProfileCounters().pairs[VulkanProfileCounters::Submit].micros = 1500;
  vulkanProfileCounters().pairs[VulkanProfileCounters::Submit].calls = 10;
  vulkanProfileCounters().pairs[VulkanProfileCounters::Wait].micros = 2000;
  vulkanProfileCounters().pairs[VulkanProfileCounters::Wait].calls = 1;
  // Half a second that the report takes off the wall time and shows apart as shot=500.0ms.
  addScreenshotProfileMicros(500000);
}

TEST(ProfileReport, EachLineShowsWhatItsPartCountedSinceTheLastReport) {
  drainCounters();
  countSomeWork();
  // The interval runs from 0 to 2.5 s and from vsync 100 to 220. Less the 500 ms of screenshots
  // that leaves 2000 ms for 120 vsyncs: 2000 / 120 = 16.67 ms each, or 60.0 per second.
  ProfileMark mark{0, 100};
  std::ostringstream first;
  // With a null third argument no [spu2] line is expected; the dump test below passes the
  // runtime's IOP and gets one.
  writeProfileLines(mark, ProfileMark{5 * kSecond / 2, 220}, nullptr, first);
  EXPECT_EQ(first.str(),
            "[prof] netWall=2000.0ms(dVs=120,ms/vs=16.67,fps=60.0,shot=500.0ms) ee=12.3ms dma=0.0ms vif1=2.5ms(3) "
            "gif=1.0ms(7) tri=4.0ms(576,fast=3.0ms/500,slow=1.0ms/76,omp=2,Mpx=1.50) spr=0.5ms(4,omp=1,Mpx=0.25) "
            "clr=0.1ms(2) up=0.3ms(5,20KB) copy=0.1ms(1) texDec=0.7ms(hit=9,miss=3) vu1=0.8ms(cyc=1000,cap=1) "
            "vu0=(6,z=2,nz=4) iop=0.9ms\n"
            "[prof-gs] triFail(ate=1,z<2=0,date=0,fge=0,pabe=0,fba=0,fbmsk=0,!fb32=0,!z32=0,zmsk=0,noTex=0,texEqFb=0,"
            "abe=0,iip=14,sz=5/0/6) up(32=4,16=0,t8=0,t4=1,oth=0) clr(32=2,16=0,msk=0,Mpx=0.29) "
            "texMiss(t8=3,t4=0,32=0,16=0,oth=0,Mpx=0.03) spr(c=0,d32=3,d16=0,fb=0,nt=1)\n"
            "[prof-vk] submit=1.5ms(10) beginTx=0.0ms(0) upImg=0.0ms(0) flushSync=0.0ms(0) rec=0.0ms(0) rb=0.0ms(0) "
            "texUp=0.0ms(0) texCreate=0.0ms(0) wait=2.0ms(1) snap=0.0ms(0)\n");
  // The report moves the caller's mark to the end of its interval, so the next report starts where
  // this one stopped.
  EXPECT_EQ(mark.nanoseconds, 5 * kSecond / 2);
  EXPECT_EQ(mark.vsync, 220u);

  std::ostringstream second;
  // From 2.5 s to 3.5 s and from vsync 220 to 280: 1000 ms for 60 vsyncs, with no screenshot time
  // left to take off.
  writeProfileLines(mark, ProfileMark{7 * kSecond / 2, 280}, nullptr, second);
  EXPECT_EQ(second.str(),
            "[prof] netWall=1000.0ms(dVs=60,ms/vs=16.67,fps=60.0,shot=0.0ms) ee=0.0ms dma=0.0ms vif1=0.0ms(0) "
            "gif=0.0ms(0) tri=0.0ms(0,fast=0.0ms/0,slow=0.0ms/0,omp=0,Mpx=0.00) spr=0.0ms(0,omp=0,Mpx=0.00) "
            "clr=0.0ms(0) up=0.0ms(0,0KB) copy=0.0ms(0) texDec=0.0ms(hit=0,miss=0) vu1=0.0ms(cyc=0,cap=0) "
            "vu0=(0,z=0,nz=0) iop=0.0ms\n"
            "[prof-gs] triFail(ate=0,z<2=0,date=0,fge=0,pabe=0,fba=0,fbmsk=0,!fb32=0,!z32=0,zmsk=0,noTex=0,texEqFb=0,"
            "abe=0,iip=0,sz=0/0/0) up(32=0,16=0,t8=0,t4=0,oth=0) clr(32=0,16=0,msk=0,Mpx=0.00) "
            "texMiss(t8=0,t4=0,32=0,16=0,oth=0,Mpx=0.00) spr(c=0,d32=0,d16=0,fb=0,nt=0)\n")
      << "every counter starts again from 0, and a renderer that did nothing has no line";
}

TEST(ProfileReport, ScreenshotTimeLargerThanTheWallGivesNoNetTime) {
  drainCounters();
  addScreenshotProfileMicros(3000000);
  ProfileMark mark{kSecond, 0};
  std::ostringstream out;
  // 1 s of wall time less 3 s of screenshots would be -2000 ms, so the net time is held at 0. No
  // vsync passed either, and both rates must print as 0 although there is nothing to divide by.
  writeProfileLines(mark, ProfileMark{2 * kSecond, 0}, nullptr, out);
  // rfind from position 0 can match only at the very start, so this checks the beginning of the
  // line and leaves the rest open.
  EXPECT_EQ(out.str().rfind("[prof] netWall=0.0ms(dVs=0,ms/vs=0.00,fps=0.0,shot=3000.0ms) ", 0), 0u) << out.str();
}

// A dump of a runtime with its IOP, with and without VORLANE_PROFILE.
TEST(ProfileReport, AProfiledDumpEndsWithTheSummaryLinesAndTheSpu2State) {
  ScopedEnvironment environment{"VORLANE_PROFILE"};
  TemporaryFolder folder;
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.memory.initialize());
  ASSERT_TRUE(runtime.syncCoreSubsystems());
  ASSERT_NE(runtime.iop, nullptr);
  showPicture(runtime, 64, 64, halfLitPicture(64, 64));
  // Both dumps below measure from marks of this runtime, and no guest code runs in between, hence
  // dVs=0 in the pattern.
  ProfileMark mark = profileMarkNow(runtime);
  // The variable is set but "0" has to count as off, so the dump must hold none of the profile
  // lines.
  environment.set("VORLANE_PROFILE", "0");
  std::ostringstream plain;
  ASSERT_TRUE(dumpAutotestFrame(runtime, 1, folder.path().string(), mark, runtime.iop.get(), plain));
  EXPECT_EQ(plain.str().find("[prof"), std::string::npos) << plain.str();

  environment.set("VORLANE_PROFILE", "1");
  std::ostringstream profiled;
  ASSERT_TRUE(dumpAutotestFrame(runtime, 2, folder.path().string(), mark, runtime.iop.get(), profiled));
  // regex_match has to cover the whole output, so an extra line anywhere fails the test, a
  // [prof-vk] line included. Times depend on the machine and are matched by shape only, while the
  // sound state of an IOP that has played nothing is matched exactly.
  EXPECT_TRUE(std::regex_match(profiled.str(),
                               std::regex("\\[autotest\\] frame=2 [^\n]* saved=frame_000002.png[^\n]*\n"
                                          "\\[prof\\] netWall=[0-9.]+ms\\(dVs=0,[^\n]*,shot=[0-9.]+ms\\) ee=[^\n]*\n"
                                          "\\[prof-gs\\] triFail\\([^\n]*\n"
                                          "\\[spu2\\] active=0 kon=0 dma=0B adma=0B peak=\\(0,0\\) revMask=0x0 "
                                          "revPeak=\\(0,0\\)\n")))
      << profiled.str();
}

}  // namespace
