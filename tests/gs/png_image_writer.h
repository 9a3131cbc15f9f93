#pragma once

#include <cstdint>
#include <string>

// Writes packed RGBA8 pixels as a PNG for looking at test output; false when
// the file cannot be written.
bool writeRgbaPng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
