#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rl/raylib.h"

// An image record over packed RGBA8 pixels it does not own.
Image rgbaImageView(const uint8_t* pixels, uint32_t width, uint32_t height);

// Writes width x height RGBA8 pixels; the file type follows the extension
// (PNG for ".png"). False for an empty path, no pixels or a zero size; a
// FIFO, socket, device or folder at the path is left as it is, without being
// waited on, and named on standard error.
bool savePngRgba(const char* path, uint32_t width, uint32_t height, const uint8_t* pixels);

// Reads an image as RGBA8, converting other formats; on failure width and
// height are 0 and pixels is empty.
bool loadPngRgba(const char* path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& pixels);

// The size a PNG file's header gives, without decoding anything; false when
// the file does not begin with a PNG signature and header.
bool readPngSize(const char* path, uint32_t& width, uint32_t& height);

// "<game>_YYYYMMDD_HHMMSS_mmm.png" at the current local time, the game part
// made file-name safe.
std::string screenshotFileName(std::string_view baseName);
