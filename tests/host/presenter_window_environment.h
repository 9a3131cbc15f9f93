#pragma once
// The window the presenter's window tests draw into: one per test process,
// opened before the first test and closed after the last.

#include <gtest/gtest.h>

#include "rl/raylib.h"

class PresenterWindowEnvironment : public ::testing::Environment {
 public:
  PresenterWindowEnvironment(int width, int height, const char* title)
      : width_(width), height_(height), title_(title) {}

  void SetUp() override {
    SetTraceLogLevel(LOG_ERROR);
    InitWindow(width_, height_, title_);
  }
  void TearDown() override {
    if (IsWindowReady()) CloseWindow();
  }

 private:
  int width_;
  int height_;
  const char* title_;
};
