// Every distinct texture the game uploads can be written to a folder, and
// replaced by an image of any size from a texture pack. Both work on the
// decoded texels about to be uploaded, so the dump always holds the original.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

std::vector<uint8_t> dumpPixels(const uint32_t* texels, size_t count) {
  std::vector<uint8_t> pixels(count * 4);
  std::memcpy(pixels.data(), texels, pixels.size());
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = dumpedAlpha(pixels[i]);
  return pixels;
}

const char* nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

void GSVulkanBackend::Impl::applyTextureFoldersFromEnvironment() {
  if (const char* pack = nonEmptyVariable("VORLANE_TEXTURE_PACK")) loadTexturePack(pack);
  if (const char* dumps = nonEmptyVariable("VORLANE_DUMP_TEXTURES")) setTextureDumpDirectory(dumps);
}

void GSVulkanBackend::Impl::setTextureDumpDirectory(const std::filesystem::path& folder) {
  dumps.writer->waitForDumps();
  dumps.directory = folder;
  dumps.dumpedHashes.clear();
  dumps.writer->resetCount();
  dumps.enabled = false;
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "[gs] Texture dump folder cannot be made: %s\n", folder.c_str());
    return;
  }
  dumps.enabled = true;
  // Textures already on the GPU are uploaded again and so pass the dump.
  if (isReady()) rebuildTextureEntries();
}

void GSVulkanBackend::Impl::loadTexturePack(const std::filesystem::path& folder) {
  pack.directory = folder;
  pack.replacedHashes.clear();
  pack.cache.clear();
  pack.index = indexTexturePack(folder);
  ++textures.packGeneration;
  if (isReady()) rebuildTextureEntries();
  textures.clearMemos();
  drawSetup.valid = 0;
}

void GSVulkanBackend::Impl::rebuildTextureEntries() {
  flushBatch();
  submitFrame(true);
  for (TextureEntry& entry : textures.entries) {
    releaseTextureImage(entry);
    entry = TextureEntry{};
  }
  textures.map.clear();
  textures.evictionCursor = 0;
  resetDescriptorState();
  textures.clearMemos();
}

const ReplacementImage* GSVulkanBackend::Impl::dumpAndReplaceTexture(uint32_t width, uint32_t height,
                                                                     const uint32_t* texels) {
  const TextureContentHash hash = textureContentHash(width, height, texels);
  if (dumps.enabled && dumps.dumpedHashes.insert(hash).second) {
    TextureDumpJob job{dumps.directory / textureDumpFileName(hash, width, height), width, height,
                       dumpPixels(texels, size_t{width} * height)};
    // A full queue drops the job; the texture is offered again at its next upload.
    if (!dumps.writer->enqueue(std::move(job))) dumps.dumpedHashes.erase(hash);
  }
  const auto file = pack.index.find(hash);
  if (file == pack.index.end()) return nullptr;
  const ReplacementImage* image = pack.cache.find(hash);
  if (image == nullptr) {
    ReplacementImage loaded;
    if (!loadReplacementImage(file->second, imageLimit(), loaded)) return nullptr;
    image = &pack.cache.insert(hash, std::move(loaded));
  }
  pack.replacedHashes.insert(hash);
  return image;
}
