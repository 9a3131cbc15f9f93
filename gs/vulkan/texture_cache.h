#pragma once
// GPU textures decoded from GS memory, named by what they hold rather than
// where they lie: a 128-bit hash of the texels, the size and the texture-pack
// generation. Two memo tables spare the decode and the hash while nothing
// changed, and a texture new to the GPU waits in the pending batch's upload
// lists until the flush creates its entry.

#include <volk.h>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "gs/gs_records.h"
#include "gs/vulkan/frame_slot.h"
#include "gs/vulkan/gs_memory_geometry.h"

inline constexpr uint32_t kTextureEntryCount = 2048;
inline constexpr uint32_t kContentHashMemoCount = 4096;
inline constexpr uint32_t kBindingMemoCount = 512;
inline constexpr uint32_t kTextureDescriptorSlots = 4;
inline constexpr uint8_t kNoSampler = 255;
inline constexpr uint64_t kNoTextureEntry = ~uint64_t{0};
// A batch is flushed before it stages this many uploads, or this many
// uploads and used entries together.
inline constexpr uint32_t kMaxBatchUploads = 512;
inline constexpr uint32_t kMaxBatchTextures = 1984;
// Entries the slot search looks at before it may settle for an unused one.
inline constexpr uint32_t kSlotSearchMinimum = 128;
// Descriptor sets of entries, all from the persistent pool.
inline constexpr uint32_t kMaxPersistentSets = 8192;

struct TextureHash {
  uint64_t lo = 0;
  uint64_t hi = 0;
  uint8_t minAlpha = 0;
  uint8_t maxAlpha = 0;
};

// The texels' content hash and alpha range; no texels or an empty size give alpha 0..0.
TextureHash hashTextureTexels(uint32_t width, uint32_t height, const uint32_t* texels);
uint64_t textureCacheKey(uint64_t hashLo, uint64_t hashHi, uint32_t width, uint32_t height, uint64_t packGeneration);

struct TextureDescriptorSlot {
  uint8_t samplerIndex = kNoSampler;
  VkDescriptorSet set = VK_NULL_HANDLE;
};

struct TextureEntry {
  uint8_t valid = 0;
  uint64_t hashLo = 0;
  uint64_t hashHi = 0;
  uint64_t key = 0;  // its key in the texture map
  uint64_t packGeneration = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t minAlpha = 0;
  uint8_t maxAlpha = 255;
  uint64_t lastUse = 0;
  uint64_t lastSubmission = 0;
  uint64_t batchGeneration = 0;
  uint64_t slotSerial = 0;
  uint64_t slotIndex = 0;
  VulkanImage image;
  TextureDescriptorSlot descriptors[kTextureDescriptorSlots];
  uint8_t nextSlot = 0;
};

// Whether the entry may be sampled with mipmaps when they are wanted.
bool textureEntryCompatible(const TextureEntry& entry, bool mipmapsWanted);
bool textureEntryMatches(const TextureEntry& entry, uint64_t hashLo, uint64_t hashHi, uint64_t packGeneration,
                         uint32_t width, uint32_t height, bool mipmapsWanted);

// The content hash of a decode the CPU texture cache still holds.
struct ContentHashMemo {
  uint64_t id1 = 0;
  uint64_t id2 = 0;
  uint64_t hashLo = 0;
  uint64_t hashHi = 0;
  uint64_t packGeneration = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t minAlpha = 0;
  uint8_t maxAlpha = 255;
  uint64_t entry = kNoTextureEntry;
};
uint32_t contentHashMemoSlot(uint64_t id1, uint64_t id2);

// What the last decode of one TEX0 setting gave.
struct TextureBindingMemo {
  uint8_t valid = 0;
  uint8_t tracked = 0;  // the page span was valid
  uint8_t columnsValid = 0;
  uint8_t columnsDirty = 0;  // the column list could not be built
  uint64_t memoryGeneration = 0;
  uint32_t gsWidth = 0;
  uint32_t gsHeight = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  GSRect sampled;  // the texels checked for GPU-drawn data
  uint64_t id1 = 0;
  uint64_t id2 = 0;
  uint64_t hashLo = 0;
  uint64_t hashHi = 0;
  uint64_t packGeneration = 0;
  uint8_t hasHash = 0;
  uint32_t firstPage = 0;
  uint32_t endPage = 0;
  GSTex0 tex0;
  GSTexClut texclut;
  GSTexa texa;
  uint64_t entry = kNoTextureEntry;
  uint64_t upload = kNoTextureEntry;
  uint64_t uploadBatchGeneration = 0;
  uint8_t minAlpha = 0;
  uint8_t maxAlpha = 255;
  ColumnMaskList columns;
};
uint32_t textureBindingMemoSlot(const GSTex0& tex0);
// The TEX0, TEXCLUT and TEXA fields and the size a decode depends on are the memo's.
bool bindingMemoDescribes(const TextureBindingMemo& memo, const GSDrawState& state);

// Texels staged in the pending batch for an entry its flush creates.
struct TextureUpload {
  uint32_t offset = 0;  // first texel in the texel list
  uint32_t count = 0;
  uint8_t minAlpha = 0;
  uint8_t maxAlpha = 255;
  uint64_t hashLo = 0;
  uint64_t hashHi = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
static_assert(sizeof(TextureUpload) == 40);

struct TextureUploads {
  std::vector<uint32_t> texels;
  std::vector<TextureUpload> records;
  std::unordered_map<uint64_t, uint32_t> byKey;

  void clear();
  // The texels of record i, or none when it lies outside the list.
  std::span<const uint32_t> texelsOf(uint32_t index) const;
};

struct TextureCache {
  std::vector<TextureEntry> entries = std::vector<TextureEntry>(kTextureEntryCount);
  std::unordered_map<uint64_t, uint32_t> map;
  std::vector<ContentHashMemo> contentMemo = std::vector<ContentHashMemo>(kContentHashMemoCount);
  std::vector<TextureBindingMemo> bindingMemo = std::vector<TextureBindingMemo>(kBindingMemoCount);
  uint64_t useCounter = 0;
  uint64_t evictionCursor = 0;
  // Advanced whenever a texture pack is indexed; part of every key.
  uint64_t packGeneration = 0;

  void clearMemos();
};

// How busy an entry's image is; a busier one is evicted later.
enum class TextureUseClass : uint8_t { Unused = 0, InFlight = 2, ThisFrame = 3, ThisBatch = 4 };

// The submission state an entry's use class is read against.
struct TextureUseClock {
  uint64_t batchGeneration = 0;
  uint64_t submissionCount = 0;
  uint8_t recording = 0;  // the current frame slot
  uint64_t recordingSerial = 0;
  uint8_t submitted[kFrameSlotCount] = {};
  uint64_t serial[kFrameSlotCount] = {};
};
TextureUseClass textureUseClass(const TextureEntry& entry, const TextureUseClock& clock);

struct TextureSlotChoice {
  uint32_t index = 0;
  TextureUseClass useClass = TextureUseClass::Unused;
};
// The entry to reuse for a texture of this image size, searched from cursor:
// a free entry at once, else the least valuable of those examined.
TextureSlotChoice chooseTextureSlot(std::span<const TextureEntry> entries, uint64_t cursor,
                                    const TextureUseClock& clock, uint32_t width, uint32_t height, uint32_t levels);

// What the flush needs to find or make a draw record's texture entry.
struct TextureRequest {
  uint32_t uploadIndex = ~0u;
  uint64_t id1 = 0;  // the CPU texture cache's identity of the decode
  uint64_t id2 = 0;
  uint64_t hashLo = 0;
  uint64_t hashHi = 0;
  uint64_t packGeneration = 0;
  uint8_t hasHash = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool mipmapsWanted = false;
};

// 1 + floor(log2) of the larger side.
uint32_t mipLevelCount(uint32_t width, uint32_t height);
