#pragma once
// What the slot browser shows of a save state without restoring it: the
// header fields and the thumbnail carried in the leading THMB chunk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ThumbnailImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA rows, top to bottom
};

struct SaveStateSummary {
  uint8_t exists = 0;
  uint8_t valid = 0;
  uint32_t version = 0;
  uint64_t saveTime = 0;
  uint64_t fileSize = 0;
  std::string gameId;
  std::string title;
  uint32_t thumbnailWidth = 0;
  uint32_t thumbnailHeight = 0;
  std::vector<uint8_t> thumbnailPixels;
  std::string overlayName;
};

// A bilinear reduction of an RGBA picture; empty on bad arguments.
ThumbnailImage scaleThumbnail(const uint8_t* pixels, int sourceWidth, int sourceHeight, int width, int height);

std::vector<uint8_t> encodeThumbnailChunk(const ThumbnailImage& image);
bool decodeThumbnailChunk(const uint8_t* bytes, size_t size, ThumbnailImage& image);

SaveStateSummary readSaveStateSummary(const std::filesystem::path& path, bool wantThumbnail);

std::string formatByteSize(uint64_t bytes);
std::string formatLocalTimestamp(uint64_t seconds, bool shortForm);
