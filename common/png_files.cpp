/*
 * Loads and saves RGBA8 images through raylib, reads a PNG's size from its first bytes and builds
 * time-stamped screenshot names. Both readers clear their outputs before the first check, so a
 * failure at any later step leaves them cleared.
 */
#include "common/png_files.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/host_paths.h"
#include "platform/platform.h"

Image rgbaImageView(const uint8_t* pixels, uint32_t width, uint32_t height) {
  Image image{};
  // raylib's Image holds a non-const pointer, hence the cast. The pixels must outlive the view,
  // and the view must never reach UnloadImage, which would free memory it does not own.
  image.data = const_cast<uint8_t*>(pixels);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.mipmaps = 1;
  image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
  return image;
}

bool savePngRgba(const char* path, uint32_t width, uint32_t height, const uint8_t* pixels) {
  if (path == nullptr || path[0] == '\0' || pixels == nullptr || width == 0 || height == 0) return false;
  if (ExportImage(rgbaImageView(pixels, width, height), path)) return true;
  // Asked only after the export has failed, to explain the failure; with an empty reason nothing
  // is printed here.
  if (const std::string reason = platform::nonRegularFileReason(path); !reason.empty()) {
    std::fprintf(stderr, "[image] '%s' not written: %s\n", path, reason.c_str());
  }
  return false;
}

bool loadPngRgba(const char* path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& pixels) {
  width = 0;
  height = 0;
  pixels.clear();
  if (path == nullptr || path[0] == '\0') return false;
  Image image = LoadImage(path);
  if (image.data == nullptr) return false;
  if (image.width < 1 || image.height < 1) {
    UnloadImage(image);
    return false;
  }
  if (image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  // The conversion can leave the image in its old format, as it does for compressed data; copying
  // four bytes per pixel would then read past the buffer.
  if (image.data == nullptr || image.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) {
    UnloadImage(image);
    return false;
  }
  width = static_cast<uint32_t>(image.width);
  height = static_cast<uint32_t>(image.height);
  const auto* bytes = static_cast<const uint8_t*>(image.data);
  // Widening to size_t first keeps the product from wrapping in 32 bits, as 65536 x 65536 x 4
  // would. The copy has to be made before UnloadImage frees the source.
  pixels.assign(bytes, bytes + static_cast<size_t>(width) * height * 4);
  UnloadImage(image);
  return true;
}

bool readPngSize(const char* path, uint32_t& width, uint32_t& height) {
  width = 0;
  height = 0;
  if (path == nullptr || path[0] == '\0') return false;
  std::FILE* file = platform::openRegularFile(path, "rb");
  if (file == nullptr) return false;
  uint8_t head[24];
  const size_t got = std::fread(head, 1, sizeof(head), file);
  std::fclose(file);
  // The signature, then the first chunk: 13 bytes of "IHDR" holding the size.
  static constexpr uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The 24 bytes are 8 of signature, 4 of chunk length, 4 of chunk type, then width and height; a
  // shorter file fails here.
  if (got != sizeof(head) || std::memcmp(head, kStart, sizeof(kStart)) != 0) return false;
  const auto bigEndian = [&head](size_t at) {
    // Bytes 00 00 02 80 give 640. Each is widened before its shift, so a top byte of 0x80 or more
    // does not reach a sign bit.
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  width = bigEndian(16);
  height = bigEndian(20);
  return true;
}

std::string screenshotFileName(std::string_view baseName) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same clock reading as the seconds, so the two parts belong together.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof(stamp), "_%04d%02d%02d_%02d%02d%02d_%03d.png", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(milliseconds));
  // Only the base name is sanitised; passing the stamp through as well would turn the dot of
  // ".png" into "_".
  return sanitizeGameId(baseName) + stamp;
}
