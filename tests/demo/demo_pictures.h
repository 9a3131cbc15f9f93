#pragma once
// What the demo shows, for its tests: its frame dumps and window captures,
// and the colour bars it draws them over.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/png_files.h"

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

struct Picture {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;

  Rgb at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &pixels[(size_t{y} * width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  }
};

inline Picture loadPicture(const std::filesystem::path& path) {
  Picture picture;
  loadPngRgba(path.c_str(), picture.width, picture.height, picture.pixels);
  return picture;
}

// The PNG files of a folder in name order.
inline std::vector<Picture> loadPictures(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Picture> pictures;
  for (const std::filesystem::path& path : paths) pictures.push_back(loadPicture(path));
  return pictures;
}

// The background at a pixel of the 640 x 448 screen: eight bars over the top
// 320 lines, a grey ramp from black to white below.
inline Rgb barsAt(uint32_t x, uint32_t y) {
  static const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                               {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  if (y < 320) return kBars[x / 80];
  const int grey = static_cast<int>(x * 255 / 639);
  return {grey, grey, grey};
}

inline int colourDistance(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}
