#pragma once
// The pipeline cache kept between runs: "vk_pipeline_cache.bin", a 40-byte
// header that ties the data to the GPU, its driver and the shipped shaders,
// then the driver's own cache data.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

inline constexpr uint32_t kPipelineCacheMagic = 0x5043564B;  // "KVCP"
inline constexpr uint32_t kPipelineCacheVersion = 1;
inline constexpr uint64_t kMaxPipelineCacheFileBytes = 0x4000000;

struct PipelineCacheHeader {
  uint32_t magic = kPipelineCacheMagic;
  uint32_t version = kPipelineCacheVersion;
  uint32_t vendorID = 0;
  uint32_t deviceID = 0;
  uint32_t driverVersion = 0;
  uint32_t shaderHash = 0;
  uint8_t pipelineCacheUUID[16] = {};

  bool operator==(const PipelineCacheHeader&) const = default;
};
static_assert(sizeof(PipelineCacheHeader) == 40);

// Empty when VORLANE_VK_NO_PIPELINE_CACHE is set; else under LOCALAPPDATA, or
// the temporary folder without it (or with a relative one).
std::filesystem::path pipelineCachePath();

// Removes the temporary files that writes of the cache file left when their
// process ended before the replace; for the start of the program.
void removePipelineCacheTemporariesOfEndedProcesses();

// One word list per SPIR-V module; any changed word changes the hash.
uint32_t shaderSetHash(std::span<const std::span<const uint32_t>> modules);

// The cache data of a file written for exactly this header; empty for a
// missing, short, oversized, foreign or unreadable file.
std::vector<uint8_t> readPipelineCacheFile(const std::filesystem::path& path, const PipelineCacheHeader& expected);
// Replaces the file whole, creating its folder; a failed write keeps the old
// file. Anything but a regular file at the path, or anything but a folder at
// the folder's, is left as it is and named on standard error.
bool storePipelineCacheFile(const std::filesystem::path& path, const PipelineCacheHeader& header,
                            std::span<const uint8_t> data);
