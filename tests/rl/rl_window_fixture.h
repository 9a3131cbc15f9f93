// The window that the Xvfb tests share: one per process, opened before the first
// test; each test draws frames and reads them back through rl/.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "rl/raylib.h"
#include "rl/rlgl.h"

namespace rl_test {

constexpr int windowWidth = 320;
constexpr int windowHeight = 240;
constexpr const char* windowTitle = "Halvorsund rl window";

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SetTraceLogLevel(LOG_WARNING);
        InitWindow(windowWidth, windowHeight, windowTitle);
    }
    void TearDown() override { CloseWindow(); }
};

class RlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(IsWindowReady()) << "no window could be opened (DISPLAY=" << (display ? display : "unset")
                                     << "); run under xvfb-run";
    }

    // Draws one frame through `draw` and returns the screen as read before the swap.
    static Image drawFrame(Color background, void (*draw)()) {
        BeginDrawing();
        ClearBackground(background);
        draw();
        rlDrawRenderBatchActive();
        Image screen = LoadImageFromScreen();
        EndDrawing();
        return screen;
    }

    // One empty frame: its end polls the window's events into the input state.
    static void pumpFrame() {
        BeginDrawing();
        EndDrawing();
    }

    // Pumps frames until `done` holds; window-manager round trips take a few frames.
    static bool pumpUntil(bool (*done)()) {
        for (int frame = 0; frame < 100 && !done(); ++frame) {
            pumpFrame();
            WaitTime(0.005);
        }
        return done();
    }

    static Pixel pixelAt(const Image& image, int x, int y) {
        const auto* data = static_cast<const unsigned char*>(image.data);
        const size_t offset = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
        return {data[offset], data[offset + 1], data[offset + 2], data[offset + 3]};
    }
};

}  // namespace rl_test
