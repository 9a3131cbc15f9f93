/*
 * Compiles the stb_image_write implementation here, so no other source file linked with this one
 * may define its macro, and passes it rows of width * 4 bytes without padding.
 */
#include "tests/gs/png_image_writer.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

bool writeRgbaPng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height) {
  return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, pixels,
                        static_cast<int>(width * 4)) != 0;
}
