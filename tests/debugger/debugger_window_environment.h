// The window and the ImGui binding the debugger's window tests share: one
// per test process, opened before the first test and closed after the last.
#pragma once

#include <gtest/gtest.h>

#include "debugger/imgui_raylib.h"
#include "rl/raylib.h"

class DebuggerWindowEnvironment : public ::testing::Environment {
public:
    DebuggerWindowEnvironment(int width, int height, const char* title)
        : width_(width), height_(height), title_(title) {}

    void SetUp() override {
        SetTraceLogLevel(LOG_WARNING);
        InitWindow(width_, height_, title_);
        if (!IsWindowReady()) return;
        imguiRaylibSetup(true);
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override {
        imguiRaylibShutdown();
        CloseWindow();
    }

private:
    int width_;
    int height_;
    const char* title_;
};
