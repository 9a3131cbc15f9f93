// Runs in a process of its own: both switches are read once, at the first
// VIF1 buffer, so they are set before any code runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/vu/vif_test_rig.h"
#include "vu/vif_profile.h"

namespace {

void switchDiagnosticsOn() {
    setenv("VORLANE_VERBOSE_LOGS", "1", 1);
    setenv("VORLANE_PROFILE", "yes", 1);
}

TEST(Vif1Diagnostics, TraceLinesAreCappedAndCallsAreCounted) {
    switchDiagnosticsOn();
    VifRig rig(1);
    const uint64_t callsBefore = vif1ProfileCalls.load();
    std::vector<uint32_t> packet{vifCode(0x01, 0x12, 0x0304) | 0x80000000u, vifCode(0x6C, 0, 0)};
    testing::internal::CaptureStderr();
    rig.run(packet);
    for (int i = 0; i < 50; ++i) {
        rig.run({vifCode(0x00), vifCode(0x00)});
    }
    const std::string output = testing::internal::GetCapturedStderr();

    std::istringstream lines(output);
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "[vif1:cmd] pos=0x0000 raw=0x81120304 opcode=0x01 num=18 imm=0x0304");
    EXPECT_EQ(second, "[vif1:cmd] pos=0x0004 raw=0x6c000000 opcode=0x6c num=0 imm=0x0000");
    size_t count = 2;
    for (std::string line; std::getline(lines, line);) {
        ++count;
    }
    EXPECT_EQ(count, 80u);
    EXPECT_EQ(vif1ProfileCalls.load() - callsBefore, 51u);
}

}  // namespace
