// The frame loop: begin/end of drawing, the frame-rate target and the modes that
// change how the batch is drawn (2D camera, shader, blend).
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "rl/rl_internal.h"
#include "rl/rlgl.h"

namespace {

// Measures each frame in two parts, sleeps off what remains of the target, and flushes the batch
// around camera changes. BeginDrawing takes the time since the last EndDrawing finished its
// timing, EndDrawing adds the time up to and including the buffer swap, and their sum decides the
// wait. Each reading becomes the start of the next interval, so the two calls must alternate. All
// times are in seconds from GetTime.
struct FrameClock {
    double target = 0.0;
    double previous = 0.0;
    double current = 0.0;
    double update = 0.0;
    double draw = 0.0;
    double frame = 0.0;
};

FrameClock frameClock;

// The last stretch of a wait is spun: a sleep may overshoot by a scheduler tick.
constexpr double spinTail = 0.002;

}  // namespace

extern "C" {

double GetTime(void) {
    using namespace std::chrono;
    // The first call fixes the zero point. The steady clock is unaffected by changes to the system
    // time.
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

void WaitTime(double seconds) {
    if (seconds <= 0.0 || !std::isfinite(seconds)) return;
    const double deadline = GetTime() + seconds;
    // A 10 ms wait sleeps for 8 ms and yields in a loop for the rest.
    if (seconds > spinTail) std::this_thread::sleep_for(std::chrono::duration<double>(seconds - spinTail));
    while (GetTime() < deadline) std::this_thread::yield();
}

void SetTargetFPS(int fps) {
    // Values below 1 give a target of 0, which no frame falls short of, so EndDrawing never waits.
    frameClock.target = fps < 1 ? 0.0 : 1.0 / static_cast<double>(fps);
    TraceLog(LOG_INFO, "TIMER: Target time per frame: %02.03f milliseconds", frameClock.target * 1000.0);
}

float GetFrameTime(void) { return static_cast<float>(frameClock.frame); }

void ClearBackground(Color color) {
    if (!IsWindowReady()) return;
    // Earlier draws go out before the clear; left queued, they would appear on top of the new
    // background.
    rlDrawRenderBatchActive();
    glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BeginDrawing(void) {
    frameClock.current = GetTime();
    frameClock.update = frameClock.current - frameClock.previous;
    frameClock.previous = frameClock.current;
    rl_detail::batchResetModelView();
}

void EndDrawing(void) {
    rlDrawRenderBatchActive();
    if (GLFWwindow* window = rl_detail::glfwWindowHandle()) glfwSwapBuffers(window);
    frameClock.current = GetTime();
    frameClock.draw = frameClock.current - frameClock.previous;
    frameClock.previous = frameClock.current;
    frameClock.frame = frameClock.update + frameClock.draw;
    // At 60 FPS, 4 ms of update and 6 ms of drawing leave about 6.7 ms to wait. The measured wait
    // is added, so GetFrameTime covers the whole frame.
    if (frameClock.frame < frameClock.target) {
        WaitTime(frameClock.target - frameClock.frame);
        frameClock.current = GetTime();
        const double waited = frameClock.current - frameClock.previous;
        frameClock.previous = frameClock.current;
        frameClock.frame += waited;
    }
    rl_detail::inputPoll();
}

void BeginMode2D(Camera2D camera) {
    rlDrawRenderBatchActive();
    // Translate the target to the origin, rotate and zoom about it, then move it to the offset.
    const float angle = camera.rotation * DEG2RAD;
    const float c = std::cos(angle) * camera.zoom;
    const float s = std::sin(angle) * camera.zoom;
    const float tx = camera.offset.x - (c * camera.target.x - s * camera.target.y);
    const float ty = camera.offset.y - (s * camera.target.x + c * camera.target.y);
    // Column-major, with the translation last. With zoom 2, no rotation, target (100, 50) and
    // offset (400, 300), tx and ty are both 200, so the target lands on (400, 300).
    const float matrix[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1};
    rl_detail::batchSetModelView(matrix);
}

void EndMode2D(void) {
    rlDrawRenderBatchActive();
    rl_detail::batchResetModelView();
}

void BeginBlendMode(int mode) { rl_detail::batchSetBlendMode(mode); }

void EndBlendMode(void) { rl_detail::batchSetBlendMode(BLEND_ALPHA); }

}  // extern "C"
