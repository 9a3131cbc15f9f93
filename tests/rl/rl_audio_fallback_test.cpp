// When SDL opens no sound device the silent device stands in, and the user is
// told why on standard error whatever the log level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"

namespace {

TEST(RlAudioFallback, NoSdlDeviceGivesTheSilentDeviceAndOneLineSayingWhy) {
    SetTraceLogLevel(LOG_NONE);
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "halvorsund-no-such-driver", 1), 0);
    testing::internal::CaptureStderr();
    InitAudioDevice();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsAudioDeviceReady());
    EXPECT_TRUE(rlIsSilentAudioDevice());
    EXPECT_EQ(said.rfind("AUDIO: No sound device opened (SDL: ", 0), 0u) << said;
    EXPECT_NE(said.find("halvorsund-no-such-driver"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    CloseAudioDevice();
}

}  // namespace
