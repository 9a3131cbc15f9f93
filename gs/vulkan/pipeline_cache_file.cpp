/*
 * Stores the driver's pipeline cache data on disk behind a header that names the device, driver
 * and shader set it belongs to. Reading compares that header with the expected one and returns the
 * bytes after it, or an empty vector for anything that doesn't fit. Writing puts both into one
 * buffer and replaces the old file in a single step. An empty path means the cache is switched
 * off, and reading and cleaning up then do nothing.
 */
#include "gs/vulkan/pipeline_cache_file.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string>
#include <system_error>

#include "common/env_flags.h"
#include "platform/platform.h"

static_assert(std::endian::native == std::endian::little, "the header is stored as it lies in memory");

std::filesystem::path pipelineCachePath() {
  if (envFlag("VORLANE_VK_NO_PIPELINE_CACHE")) return {};
  std::filesystem::path base = platform::localAppDataFolder();
  if (base.empty()) base = platform::temporaryFolder();
  return base / "vorlane-recomp" / "vk_pipeline_cache.bin";
}

void removePipelineCacheTemporariesOfEndedProcesses() {
  const std::filesystem::path path = pipelineCachePath();
  if (path.empty()) return;
  const std::string name = path.filename().string();
  platform::removeTemporariesOfEndedProcesses(path.parent_path(), ".tmp",
                                              [&](std::string_view target) { return target == name; });
}

// Order matters, since the hash is rotated after each word. The word count is mixed in ahead of a
// module's words, so moving a word across a module boundary also shifts the result; an empty
// module changes nothing. Altering the arithmetic makes every stored file mismatch.
uint32_t shaderSetHash(std::span<const std::span<const uint32_t>> modules) {
  uint32_t hash = 0x243F6A88u;
  for (const std::span<const uint32_t> words : modules) {
    hash ^= static_cast<uint32_t>(words.size()) * 0x9E3779B1u;
    for (const uint32_t word : words) {
      hash = std::rotl(hash ^ word, 13) * 5u + 0xE6546B64u;
    }
  }
  return hash;
}

std::vector<uint8_t> readPipelineCacheFile(const std::filesystem::path& path, const PipelineCacheHeader& expected) {
  if (path.empty()) return {};
  platform::RegularFileStream file(path);
  if (!file.isOpen()) {
    if (file.failure().notRegularFile) {
      std::fprintf(stderr, "[gs] Pipeline cache '%s' ignored: %s\n", path.c_str(), file.failure().reason.c_str());
    }
    return {};
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // A failed tellg gives -1 and is caught by the first test, as is a file with a header but no
  // data. The upper bound comes before the allocation below.
  if (size <= static_cast<std::streamoff>(sizeof(PipelineCacheHeader)) ||
      size > static_cast<std::streamoff>(kMaxPipelineCacheFileBytes)) {
    return {};
  }
  PipelineCacheHeader header;
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(&header), sizeof(header)) || !(header == expected)) return {};
  std::vector<uint8_t> data(static_cast<size_t>(size) - sizeof(header));
  if (!file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return {};
  return data;
}

bool storePipelineCacheFile(const std::filesystem::path& path, const PipelineCacheHeader& header,
                            std::span<const uint8_t> data) {
  const std::filesystem::path folder = path.parent_path();
  // Checked before the folder is created, so an unusable one is reported and left alone.
  if (const std::string reason = platform::unusableFolderReason(folder); !reason.empty()) {
    std::fprintf(stderr, "[gs] Pipeline cache folder '%s' not used: %s\n", folder.c_str(), reason.c_str());
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  std::string contents(sizeof(header) + data.size(), '\0');
  std::memcpy(contents.data(), &header, sizeof(header));
  if (!data.empty()) std::memcpy(contents.data() + sizeof(header), data.data(), data.size());
  std::string refusal;
  if (platform::replaceRegularFileAtomically(path, contents, &refusal)) return true;
  // A failure without a stated reason stays quiet; the caller learns of it from the result.
  if (!refusal.empty()) {
    std::fprintf(stderr, "[gs] Pipeline cache '%s' not written: %s\n", path.c_str(), refusal.c_str());
  }
  return false;
}
