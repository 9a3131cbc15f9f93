#pragma once
// HD texture packs: PNG files of any size named by the content hash of the
// texture they replace, indexed once when the pack is set, and the decoded
// images kept in a bounded cache, most recently used first.

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gs/vulkan/texture_content_hash.h"

using TexturePackIndex = std::unordered_map<TextureContentHash, std::filesystem::path>;

// Pack files larger than this are not read: nothing that big is decoded.
inline constexpr uint64_t kMaxReplacementFileBytes = 0x8000000;

// The key of a pack file: ".png" in any case, and a stem of 16 hexadecimal
// digits, alone or followed by "_", "-" or "." and anything.
std::optional<TextureContentHash> texturePackKey(const std::filesystem::path& file);

// Every pack file below folder, links kept inside it; a later file of a key
// replaces an earlier one. Empty for a folder that does not exist.
TexturePackIndex indexTexturePack(const std::filesystem::path& folder);

struct ReplacementImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA8 with the console's alpha, 0..128

  uint64_t bytes() const { return uint64_t{width} * height * 4; }
};

// The image of a pack file, its size read from the file's header and checked
// against maxDimension and the file's size capped before anything is decoded.
bool loadReplacementImage(const std::filesystem::path& file, uint32_t maxDimension, ReplacementImage& out);

class TextureReplacementCache {
 public:
  static constexpr uint64_t kMaxBytes = 0x8000000;

  // The cached image, now the most recently used; null when absent.
  const ReplacementImage* find(TextureContentHash hash);
  // Keeps the image, evicting the least recently used ones to stay within
  // kMaxBytes; a larger image is only held until the next insert.
  const ReplacementImage& insert(TextureContentHash hash, ReplacementImage&& image);
  void clear();
  uint64_t bytes() const { return bytes_; }
  size_t size() const { return byHash_.size(); }

 private:
  using Node = std::pair<TextureContentHash, ReplacementImage>;
  std::list<Node> recent_;  // most recently used first
  std::unordered_map<TextureContentHash, std::list<Node>::iterator> byHash_;
  uint64_t bytes_ = 0;
  ReplacementImage oversized_;
};

struct TexturePackState {
  std::filesystem::path directory;
  TexturePackIndex index;
  std::unordered_set<TextureContentHash> replacedHashes;
  TextureReplacementCache cache;
};
