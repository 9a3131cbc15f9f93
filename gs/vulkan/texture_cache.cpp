/*
 * Decides how textures are named, found again and evicted, leaving the uploads themselves to
 * callers. Keys and memo slots only narrow a lookup, since different textures can share one, so
 * textureEntryMatches and bindingMemoDescribes compare the full fields afterwards. For reuse,
 * textureUseClass grades how busy an entry is, slotScore joins that grade with its last use, and
 * chooseTextureSlot takes the lowest score.
 */
#include "gs/vulkan/texture_cache.h"

#include <algorithm>
#include <bit>

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t pairOf(const uint32_t* texels, size_t i) { return uint64_t{texels[i + 1]} << 32 | texels[i]; }

uint64_t lane(uint64_t state, uint64_t word, uint64_t prime) { return std::rotl((state ^ word) * prime, 27); }

// Class 4 shifted by 61 gives 2^63, and a use count cut to 60 bits cannot bridge the 2^61 step, so
// class outranks age and the sum cannot overflow.
constexpr uint64_t kScoreClassShift = 61;
constexpr uint64_t kUseBits = (uint64_t{1} << 60) - 1;

uint64_t slotScore(const TextureEntry& entry, TextureUseClass useClass, uint32_t width, uint32_t height,
                   uint32_t levels) {
  const uint64_t score = (entry.lastUse & kUseBits) + (uint64_t{static_cast<uint8_t>(useClass)} << kScoreClassShift);
  // An idle image of the right size is worth taking over an older one that must be made anew.
  const bool fits = entry.image.image != VK_NULL_HANDLE && entry.image.width == width &&
                    entry.image.height == height && entry.image.mipLevels == levels;
  // A fitting image last used at 1000 scores 500: it goes before a misfit at 600, but not before
  // one at 400.
  return useClass == TextureUseClass::Unused && fits ? score / 2 : score;
}

}  // namespace

// Four lanes seeded from the size each take two of every eight texels, and both result words draw
// on several lanes. Null texels hash the size alone.
TextureHash hashTextureTexels(uint32_t width, uint32_t height, const uint32_t* texels) {
  uint64_t c = uint64_t{width} << 32 | height;
  uint64_t d = c * 0x94D049BB133111EBull ^ 0xBF58476D1CE4E5B9ull;
  uint64_t e = c ^ 0x9E3779B97F4A7C15ull;
  uint64_t f = (c >> 17) ^ 0xD6E8FEB86659FD93ull;
  c += 0x94D049BB133111EBull;
  uint32_t minAlpha = 255;
  uint32_t maxAlpha = 0;
  const size_t count = texels != nullptr ? size_t{width} * height : 0;
  size_t i = 0;
  for (; i + 7 < count; i += 8) {
    e = lane(e, pairOf(texels, i), 0x9E3779B185EBCA87ull);
    d = lane(d, pairOf(texels, i + 2), 0xC2B2AE3D27D4EB4Full);
    c = lane(c, pairOf(texels, i + 4), 0x165667B19E3779F9ull);
    f = lane(f, pairOf(texels, i + 6), 0x85EBCA77C2B2AE63ull);
    for (size_t k = i; k < i + 8; ++k) {
      minAlpha = std::min(minAlpha, texels[k] >> 24);
      maxAlpha = std::max(maxAlpha, texels[k] >> 24);
    }
  }
  // Leftover texels, such as 8 and 9 of ten, go into one lane together with their index.
  for (; i < count; ++i) {
    e = std::rotl(((uint64_t{i} << 32) ^ texels[i] ^ e) * 0x9E3779B185EBCA87ull, 27);
    minAlpha = std::min(minAlpha, texels[i] >> 24);
    maxAlpha = std::max(maxAlpha, texels[i] >> 24);
  }
  TextureHash hash;
  hash.lo = mix(c * 0x9E3779B97F4A7C15ull ^ (d >> 29) ^ e);
  hash.hi = mix(d ^ f * 0xBF58476D1CE4E5B9ull ^ (e >> 31));
  if (count != 0) {
    hash.minAlpha = static_cast<uint8_t>(minAlpha);
    hash.maxAlpha = static_cast<uint8_t>(maxAlpha);
  }
  return hash;
}

uint64_t textureCacheKey(uint64_t hashLo, uint64_t hashHi, uint32_t width, uint32_t height, uint64_t packGeneration) {
  const uint64_t k = hashLo ^ ((uint64_t{width} << 32 | height) * 0xBF58476D1CE4E5B9ull) ^
                     (hashHi * 0x9E3779B97F4A7C15ull) ^ (packGeneration * 0x94D049BB133111EBull);
  return k ^ (k >> 31);
}

bool textureEntryCompatible(const TextureEntry& entry, bool mipmapsWanted) {
  // A 1x1 image has no smaller level, so its single level satisfies a mipmap request.
  return !mipmapsWanted || entry.image.mipLevels > 1 || (entry.image.width <= 1 && entry.image.height <= 1);
}

bool textureEntryMatches(const TextureEntry& entry, uint64_t hashLo, uint64_t hashHi, uint64_t packGeneration,
                         uint32_t width, uint32_t height, bool mipmapsWanted) {
  return entry.valid != 0 && entry.hashLo == hashLo && entry.hashHi == hashHi &&
         entry.packGeneration == packGeneration && entry.width == static_cast<int32_t>(width) &&
         entry.height == static_cast<int32_t>(height) && textureEntryCompatible(entry, mipmapsWanted);
}

uint32_t contentHashMemoSlot(uint64_t id1, uint64_t id2) {
  // The mask needs a power-of-two count. The negative factor wraps: id1 = 1 with id2 = 0 gives
  // slot 4096 - 1003 = 3093.
  return static_cast<uint32_t>((id2 ^ id1 * static_cast<uint64_t>(-1003)) & (kContentHashMemoCount - 1));
}

// Settings that differ only in tbw, cpsm, csm or cld share a slot; bindingMemoDescribes tells them
// apart.
uint32_t textureBindingMemoSlot(const GSTex0& tex0) {
  const uint64_t slot = uint64_t{tex0.cbp} * 55 ^ uint64_t{tex0.csa} * 119 ^ uint64_t{tex0.psm} * 61 ^
                        uint64_t{tex0.tbp0} * static_cast<uint64_t>(-79);
  return static_cast<uint32_t>(slot & (kBindingMemoCount - 1));
}

// A texture size of 0 compares as 1, so memos must store it that way. The memory generation is not
// read: true speaks for the settings, not for unchanged texels.
bool bindingMemoDescribes(const TextureBindingMemo& memo, const GSDrawState& state) {
  const GSTex0& a = memo.tex0;
  const GSTex0& b = state.context.tex0;
  const GSTexClut& clut = state.texclut;
  return memo.valid != 0 && a.tbp0 == b.tbp0 && a.tbw == b.tbw && a.psm == b.psm &&
         memo.gsWidth == std::max<uint32_t>(state.texWidth, 1) &&
         memo.gsHeight == std::max<uint32_t>(state.texHeight, 1) && a.cbp == b.cbp && a.cpsm == b.cpsm &&
         a.csm == b.csm && a.csa == b.csa && a.cld == b.cld && memo.texclut.cbw == clut.cbw &&
         memo.texclut.cou == clut.cou && memo.texclut.cov == clut.cov && memo.texa.ta0 == state.texa.ta0 &&
         memo.texa.ta1 == state.texa.ta1 && memo.texa.aem == state.texa.aem;
}

void TextureUploads::clear() {
  texels.clear();
  records.clear();
  byKey.clear();
}

std::span<const uint32_t> TextureUploads::texelsOf(uint32_t index) const {
  if (index >= records.size()) return {};
  const TextureUpload& upload = records[index];
  // The 64-bit sum keeps a large offset from wrapping past the check. The returned span points
  // into the vector, so it dies when the list grows or is cleared.
  if (upload.count == 0 || uint64_t{upload.offset} + upload.count > texels.size()) return {};
  return {texels.data() + upload.offset, upload.count};
}

void TextureCache::clearMemos() {
  std::fill(contentMemo.begin(), contentMemo.end(), ContentHashMemo{});
  for (TextureBindingMemo& memo : bindingMemo) memo = TextureBindingMemo{};
}

TextureUseClass textureUseClass(const TextureEntry& entry, const TextureUseClock& clock) {
  // Tests run from busiest to idlest, as an entry can meet several.
  if (entry.batchGeneration == clock.batchGeneration) return TextureUseClass::ThisBatch;
  if (entry.lastSubmission == clock.submissionCount ||
      (clock.recording != 0 && clock.recordingSerial == entry.slotSerial)) {
    return TextureUseClass::ThisFrame;
  }
  // The index is checked before it reads the arrays; a slot that has since taken another serial no
  // longer keeps the entry busy.
  if (entry.slotIndex < kFrameSlotCount && clock.submitted[entry.slotIndex] != 0 &&
      clock.serial[entry.slotIndex] == entry.slotSerial) {
    return TextureUseClass::InFlight;
  }
  return TextureUseClass::Unused;
}

TextureSlotChoice chooseTextureSlot(std::span<const TextureEntry> entries, uint64_t cursor,
                                    const TextureUseClock& clock, uint32_t width, uint32_t height, uint32_t levels) {
  TextureSlotChoice best;
  const size_t count = entries.size();
  if (count == 0) return best;
  const size_t minimum = std::min<size_t>(count, kSlotSearchMinimum);
  uint64_t bestScore = ~uint64_t{0};
  for (size_t seen = 0; seen < count; ++seen) {
    const uint32_t index = static_cast<uint32_t>((cursor + seen) % count);
    const TextureEntry& entry = entries[index];
    if (entry.valid == 0) return {index, TextureUseClass::Unused};
    const TextureUseClass useClass = textureUseClass(entry, clock);
    const uint64_t score = slotScore(entry, useClass, width, height, levels);
    if (score < bestScore) {
      bestScore = score;
      best = {index, useClass};
    }
    // Unused scores lie below all busy ones, so an idle entry seen is the best so far. If the
    // first 128 are all busy, the search continues until an idle one turns up or the list ends.
    if (seen + 1 >= minimum && best.useClass == TextureUseClass::Unused) break;
  }
  return best;
}

uint32_t mipLevelCount(uint32_t width, uint32_t height) {
  // 640x448 gives bit_width(640) = 10 levels; an empty size counts as 1 and gives one.
  return static_cast<uint32_t>(std::bit_width(std::max({width, height, 1u})));
}
