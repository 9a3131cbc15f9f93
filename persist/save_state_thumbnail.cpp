#include <algorithm>
#include <cmath>
#include <cstring>

#include "persist/save_state_summary.h"

namespace {

constexpr int kMaxSourceSide = 16384;
constexpr uint32_t kMaxThumbnailSide = 512;
constexpr size_t kThumbnailHeadSize = 8;
constexpr size_t kMaxThumbnailPixelBytes = 0x100000;

// The two source samples of one target column or row and the weight of the second.
struct SampleSpan {
  int first = 0;
  int second = 0;
  uint32_t weight = 0;
};

std::vector<SampleSpan> sampleSpans(int sourceSize, int targetSize) {
  std::vector<SampleSpan> spans(static_cast<size_t>(targetSize));
  const float ratio = static_cast<float>(sourceSize) / static_cast<float>(targetSize);
  for (int i = 0; i < targetSize; ++i) {
    const float position =
        std::clamp((static_cast<float>(i) + 0.5f) * ratio - 0.5f, 0.0f, static_cast<float>(sourceSize - 1));
    SampleSpan& span = spans[static_cast<size_t>(i)];
    span.first = static_cast<int>(position);
    span.second = span.first + 1 < sourceSize ? span.first + 1 : span.first;
    const float weight = std::floor((position - static_cast<float>(span.first)) * 256.0f + 0.5f);
    span.weight = static_cast<uint32_t>(std::clamp(weight, 0.0f, 256.0f));
  }
  return spans;
}

bool fitsThumbnail(uint32_t width, uint32_t height) {
  return width >= 1 && width <= kMaxThumbnailSide && height >= 1 && height <= kMaxThumbnailSide;
}

uint32_t readU32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(value));
}

}  // namespace

ThumbnailImage scaleThumbnail(const uint8_t* pixels, int sourceWidth, int sourceHeight, int width, int height) {
  if (pixels == nullptr || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0 ||
      sourceWidth > kMaxSourceSide || sourceHeight > kMaxSourceSide || width > int{kMaxThumbnailSide} ||
      height > int{kMaxThumbnailSide}) {
    return {};
  }
  ThumbnailImage image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       std::vector<uint8_t>(size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height))};
  const std::vector<SampleSpan> columns = sampleSpans(sourceWidth, width);
  const std::vector<SampleSpan> rows = sampleSpans(sourceHeight, height);
  const auto sourceAt = [&](int x, int y) {
    return pixels + (static_cast<size_t>(y) * static_cast<size_t>(sourceWidth) + static_cast<size_t>(x)) * 4;
  };
  uint8_t* out = image.pixels.data();
  for (const SampleSpan& row : rows) {
    for (const SampleSpan& column : columns) {
      const uint8_t* p00 = sourceAt(column.first, row.first);
      const uint8_t* p10 = sourceAt(column.second, row.first);
      const uint8_t* p01 = sourceAt(column.first, row.second);
      const uint8_t* p11 = sourceAt(column.second, row.second);
      const uint32_t wx = column.weight;
      const uint32_t wy = row.weight;
      for (int channel = 0; channel < 4; ++channel) {
        const uint32_t sum = wx * wy * p11[channel] + wx * (256 - wy) * p10[channel] + (256 - wx) * wy * p01[channel] +
                             (256 - wx) * (256 - wy) * p00[channel] + 32768;
        *out++ = static_cast<uint8_t>(sum >> 16);
      }
    }
  }
  return image;
}

std::vector<uint8_t> encodeThumbnailChunk(const ThumbnailImage& image) {
  if (!fitsThumbnail(image.width, image.height) ||
      image.pixels.size() != size_t{image.width} * image.height * 4) {
    return {};
  }
  std::vector<uint8_t> data;
  data.reserve(kThumbnailHeadSize + image.pixels.size());
  appendU32(data, image.width);
  appendU32(data, image.height);
  data.insert(data.end(), image.pixels.begin(), image.pixels.end());
  return data;
}

bool decodeThumbnailChunk(const uint8_t* bytes, size_t size, ThumbnailImage& image) {
  image = {};
  if (bytes == nullptr || size < kThumbnailHeadSize || size > kThumbnailHeadSize + kMaxThumbnailPixelBytes) {
    return false;
  }
  const uint32_t width = readU32(bytes);
  const uint32_t height = readU32(bytes + 4);
  if (!fitsThumbnail(width, height) || size != size_t{width} * height * 4 + kThumbnailHeadSize) return false;
  image.width = width;
  image.height = height;
  image.pixels.assign(bytes + kThumbnailHeadSize, bytes + size);
  return true;
}
