#pragma once

// Prepares the process's timers once; later calls do nothing.
void configureHostTiming();

// VORLANE_DEADZONE clamped to 0 ... 0.5; 0.12 when unset or unusable.
float stickDeadzoneFromEnv();

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window shrunk to fit the monitor and centred on it, kept 28 pixels
// below its top edge so the title bar stays reachable.
ScreenRect placeWindowOnMonitor(int width, int height, const ScreenRect& monitor);
