// When SDL opens no sound device the silent device stands in, and the user is
// told why on standard error whatever the log level; a sound server that
// does not answer costs the sound, not the start.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"

namespace {

// What InitAudioDevice said on standard error.
std::string initAudioDeviceSays() {
    testing::internal::CaptureStderr();
    InitAudioDevice();
    return testing::internal::GetCapturedStderr();
}

TEST(RlAudioFallback, NoSdlDeviceGivesTheSilentDeviceAndOneLineSayingWhy) {
    SetTraceLogLevel(LOG_NONE);
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "halvorsund-no-such-driver", 1), 0);
    const std::string said = initAudioDeviceSays();
    EXPECT_TRUE(IsAudioDeviceReady());
    EXPECT_TRUE(rlIsSilentAudioDevice());
    EXPECT_EQ(said.rfind("AUDIO: No sound device opened (SDL: ", 0), 0u) << said;
    EXPECT_NE(said.find("halvorsund-no-such-driver"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    CloseAudioDevice();
}

// A PulseAudio server that takes connections and never answers them, as a
// stopped one does.
class SilentSoundServer {
 public:
    SilentSoundServer() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        path_ = std::filesystem::path(runtime != nullptr ? runtime : "/tmp") /
                ("stalled-pulse-" + std::to_string(getpid()));
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(socket_, 8) == 0;
    }
    ~SilentSoundServer() {
        close(socket_);
        std::filesystem::remove(path_);
    }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    bool listening() const { return bound_; }
    std::string address() const { return "unix:" + path_.string(); }

 private:
    std::filesystem::path path_;
    int socket_ = -1;
    bool bound_ = false;
};

TEST(RlAudioFallback, ASoundServerThatDoesNotAnswerGivesTheSilentDeviceWithinTheOpenLimit) {
    SetTraceLogLevel(LOG_NONE);
    SilentSoundServer server;
    ASSERT_TRUE(server.listening());
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "pulseaudio", 1), 0);
    ASSERT_EQ(setenv("PULSE_SERVER", server.address().c_str(), 1), 0);
    const std::string said = initAudioDeviceSays();
    EXPECT_TRUE(IsAudioDeviceReady());
    EXPECT_TRUE(rlIsSilentAudioDevice());
    EXPECT_EQ(said, "AUDIO: No sound device opened (the sound server did not answer within 3 s); the game plays "
                    "silently\n");
    CloseAudioDevice();
    // The open still waits on the server: SDL is not touched again.
    EXPECT_EQ(initAudioDeviceSays(),
              "AUDIO: No sound device opened (an earlier one has not closed); the game plays silently\n");
    EXPECT_TRUE(rlIsSilentAudioDevice());
    CloseAudioDevice();
}

}  // namespace
