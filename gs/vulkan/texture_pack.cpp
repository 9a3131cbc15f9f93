/*
 * Finds replacement images by file name, decodes them one at a time and keeps the decoded ones
 * within a byte limit. indexTexturePack walks the folder and stores only paths, under the key
 * texturePackKey reads from each name; loadReplacementImage does the decoding. The cache pairs a
 * list in order of use with a map of iterators into it, and the two must change together. What
 * find and insert hand out belongs to the cache and may be gone after the next insert or clear.
 */
#include "gs/vulkan/texture_pack.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/host_paths.h"
#include "common/png_files.h"
#include "platform/platform.h"

namespace {

// The cast matters: a negative char passed to isxdigit is undefined behaviour.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<TextureContentHash> texturePackKey(const std::filesystem::path& file) {
  if (lowerCase(file.extension().string()) != ".png") return std::nullopt;
  const std::string stem = file.stem().string();
  if (stem.size() < 16) return std::nullopt;
  for (size_t i = 0; i < 16; ++i) {
    if (!isHexDigit(stem[i])) return std::nullopt;
  }
  // "0123456789abcdef_wall.png" has a key, while "0123456789abcdef0.png" has none, because a 17th
  // digit is not a separator.
  if (stem.size() > 16 && stem[16] != '_' && stem[16] != '-' && stem[16] != '.') return std::nullopt;
  // Sixteen hexadecimal digits fill 64 bits at most and were checked above, so stoull cannot throw
  // here.
  return std::stoull(stem.substr(0, 16), nullptr, 16);
}

TexturePackIndex indexTexturePack(const std::filesystem::path& folder) {
  TexturePackIndex index;
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return index;
  std::filesystem::recursive_directory_iterator walk(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  // An error ends the walk without an exception, and the files found so far stay in the index.
  for (const std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
    const std::optional<TextureContentHash> key = texturePackKey(walk->path());
    std::error_code status;
    if (!walk->is_regular_file(status)) {
      const std::string reason = platform::nonRegularFileReason(walk->path());
      if (key && !reason.empty()) {
        std::fprintf(stderr, "[gs] Texture pack file '%s' ignored: %s\n", walk->path().c_str(), reason.c_str());
      }
      continue;
    }
    if (key && staysInsideRoot(folder, walk->path())) index[*key] = walk->path();
  }
  return index;
}

bool loadReplacementImage(const std::filesystem::path& file, uint32_t maxDimension, ReplacementImage& out) {
  out = ReplacementImage{};
  std::error_code error;
  const uintmax_t fileBytes = std::filesystem::file_size(file, error);
  if (error || fileBytes > kMaxReplacementFileBytes) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!readPngSize(file.c_str(), width, height) || width == 0 || height == 0 || width > maxDimension ||
      height > maxDimension) {
    return false;
  }
  std::vector<uint8_t> pixels;
  if (!loadPngRgba(file.c_str(), out.width, out.height, pixels) || out.width != width || out.height != height ||
      pixels.size() < out.bytes()) {
    out = ReplacementImage{};
    return false;
  }
  // Alpha is the fourth byte of each pixel. getOrCreateTexture counts on this conversion when it
  // gives replaced textures the range 0 to 128.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = replacementAlpha(pixels[i]);
  out.pixels = std::move(pixels);
  return true;
}

const ReplacementImage* TextureReplacementCache::find(TextureContentHash hash) {
  const auto found = byHash_.find(hash);
  if (found == byHash_.end()) return nullptr;
  // splice relinks the node without moving it, so the iterator in byHash_ stays valid.
  recent_.splice(recent_.begin(), recent_, found->second);
  return &found->second->second;
}

const ReplacementImage& TextureReplacementCache::insert(TextureContentHash hash, ReplacementImage&& image) {
  const uint64_t bytes = image.bytes();
  if (bytes > kMaxBytes) {
    // Such an image would push out everything else and still not fit. It is kept outside the list
    // and the byte count, so find does not return it.
    oversized_ = std::move(image);
    return oversized_;
  }
  if (const auto found = byHash_.find(hash); found != byHash_.end()) {
    // An older image of the same hash goes first, or its bytes would be counted twice.
    bytes_ -= found->second->second.bytes();
    recent_.erase(found->second);
    byHash_.erase(found);
  }
  // Makes room before adding: with 120 MiB held and 16 MiB coming in, images leave from the old
  // end until at most 112 MiB remain of the 128 MiB limit.
  while (!recent_.empty() && bytes_ + bytes > kMaxBytes) {
    bytes_ -= recent_.back().second.bytes();
    // The map entry goes first, because its hash is read from the node that pop_back destroys.
    byHash_.erase(recent_.back().first);
    recent_.pop_back();
  }
  recent_.emplace_front(hash, std::move(image));
  byHash_[hash] = recent_.begin();
  bytes_ += bytes;
  return recent_.front().second;
}

void TextureReplacementCache::clear() {
  recent_.clear();
  byHash_.clear();
  bytes_ = 0;
  oversized_ = ReplacementImage{};
}
