// The texture step of a draw whose texture no render target holds: the
// binding memo answers a repeated TEX0 setting without a decode, the
// content-hash memo a decode the CPU cache still holds without a hash, and
// anything the GPU has not seen yet is staged for the batch's flush.
//
// The decode reads the palette from the CLUT buffer, which loadClut filled
// from memory made coherent at the time of the load; later draws over the
// CLUT area do not change that buffer, so nothing here reloads it.

#include <algorithm>

#include "gs/gs_fields.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

bool isFullColor(uint32_t psm) { return psm == gs_psm::CT32 || psm == gs_psm::CT24; }

// Edges count as inside, so a rectangle lies within itself.
bool rectInside(const GSRect& inner, const GSRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

}  // namespace

// Primitive types 3 to 5 are the GS triangles, strips and fans. Region wraps (modes 2 and 3),
// texel coordinates and textures under 16 on either side go without mipmaps.
bool GSVulkanBackend::Impl::mipmapsWanted(const GSDrawState& state, uint8_t primitiveType, uint32_t width,
                                          uint32_t height) const {
  const GSClampFields clamp = decodeClamp(state.context.clamp);
  return settings.mipmapsEnabled != 0 && device.mipmapGenerationSupported != 0 && primitiveType >= 3 &&
         primitiveType <= 5 && state.prim.fst == 0 && state.bilinear != 0 && clamp.wms <= 1 && clamp.wmt <= 1 &&
         width >= 16 && height >= 16;
}

void GSVulkanBackend::Impl::markTextureUsed(uint32_t index) {
  TextureEntry& entry = textures.entries[index];
  entry.lastUse = ++textures.useCounter;
  entry.lastSubmission = submissionCount;
  // A texture is counted once per batch: three draws with it raise useCounter by three but
  // distinctTextures by one.
  if (entry.batchGeneration != batchGeneration) {
    entry.batchGeneration = batchGeneration;
    ++batch.distinctTextures;
  }
}

// The entry under the key, when it holds exactly this texture.
uint32_t GSVulkanBackend::Impl::findTextureEntry(uint64_t hashLo, uint64_t hashHi, uint64_t packGeneration,
                                                 uint32_t width, uint32_t height, bool mipmaps) const {
  // Different textures could share a 64-bit key, so the entry's full hash, size and pack
  // generation are compared before it is accepted.
  const auto found = textures.map.find(textureCacheKey(hashLo, hashHi, width, height, packGeneration));
  if (found == textures.map.end() || found->second >= textures.entries.size()) return kNoIndex;
  const TextureEntry& entry = textures.entries[found->second];
  return textureEntryMatches(entry, hashLo, hashHi, packGeneration, width, height, mipmaps) ? found->second
                                                                                             : kNoIndex;
}

bool GSVulkanBackend::Impl::memoColumnsStillInMemory(TextureBindingMemo& memo) {
  // With no GPU-owned page in the memo's range, memory holds the whole texture and the costlier
  // column test can be skipped.
  if (memo.tracked == 0 || tracking.anyGpuDirty == 0 ||
      !testPageRange(tracking.gpuPages, memo.firstPage, memo.endPage)) {
    return true;
  }
  // The column masks are collected on first need and kept. If that fails, columnsDirty records it,
  // and the memo is refused without another attempt whenever GPU pages overlap it.
  if (memo.columnsValid == 0 && memo.columnsDirty == 0) {
    if (collectColumnMasks(memo.sampled, memo.columns)) {
      memo.columnsValid = 1;
    } else {
      memo.columnsDirty = 1;
    }
  }
  return memo.columnsDirty == 0 && !tracking.anyColumnGpuOwned(memo.columns);
}

// Tries the remembered entry, then an upload staged in this batch, then a lookup by hash. False
// means the texture is in none of them and the caller must decode it.
bool GSVulkanBackend::Impl::bindFromMemo(TextureBindingMemo& memo, bool mipmaps, ResolvedTexture& out) {
  if (memo.hasHash == 0 || memo.packGeneration != textures.packGeneration) return false;
  if (memo.entry != kNoTextureEntry && memo.entry < textures.entries.size() &&
      textureEntryMatches(textures.entries[memo.entry], memo.hashLo, memo.hashHi, memo.packGeneration, memo.width,
                          memo.height, mipmaps)) {
    markTextureUsed(static_cast<uint32_t>(memo.entry));
    out.entry = static_cast<uint32_t>(memo.entry);
    return true;
  }
  // An upload index refers to the current batch's records, so it means nothing once the batch
  // generation has moved on.
  if (memo.uploadBatchGeneration == batchGeneration && memo.upload < batch.uploads.records.size()) {
    out.upload = static_cast<uint32_t>(memo.upload);
    return true;
  }
  // A texture staged in an earlier batch may have become an entry since; its index is remembered
  // to make the next draw quicker.
  const uint32_t found = findTextureEntry(memo.hashLo, memo.hashHi, memo.packGeneration, memo.width, memo.height,
                                          mipmaps);
  if (found == kNoIndex) return false;
  memo.entry = found;
  markTextureUsed(found);
  out.entry = found;
  return true;
}

// Finds the texture for a draw and fills out with either a cache entry or an upload index. The
// fast path trusts the binding memo while memory is unchanged and the sampled area lies inside the
// one remembered. Otherwise it writes back overlapping targets, decodes, and rebuilds the memo.
// Returns false when the decode yields no texels.
bool GSVulkanBackend::Impl::resolveDrawTexture(const GSDrawState& state, uint8_t primitiveType, const GSRect& sampled,
                                               ResolvedTexture& out) {
  const GSTex0& tex0 = state.context.tex0;
  const uint32_t gsWidth = std::max<uint32_t>(state.texWidth, 1);
  const uint32_t gsHeight = std::max<uint32_t>(state.texHeight, 1);
  TextureBindingMemo& memo = textures.bindingMemo[textureBindingMemoSlot(tex0)];
  out = ResolvedTexture{};
  if (vram != nullptr && bindingMemoDescribes(memo, state) && memo.memoryGeneration == tracking.memoryGeneration &&
      rectInside(sampled, memo.sampled) && memoColumnsStillInMemory(memo)) {
    out.width = memo.width;
    out.height = memo.height;
    out.alpha = {memo.minAlpha, memo.maxAlpha};
    out.id1 = memo.id1;
    out.id2 = memo.id2;
    out.mipmapsWanted = mipmapsWanted(state, primitiveType, memo.width, memo.height);
    if (memo.hasHash != 0) {
      out.hashLo = memo.hashLo;
      out.hashHi = memo.hashHi;
      out.packGeneration = memo.packGeneration;
      out.hasHash = 1;
    }
    if (bindFromMemo(memo, out.mipmapsWanted, out)) return true;
  }

  const GSPageSpan span = computePageSpan(tex0.tbp0, tex0.tbw, gsWidth, gsHeight, tex0.psm, 0, 0);
  // Render targets over the texture are written back before the decode, which reads GS memory and
  // would otherwise see old pixels.
  writeBackTouchedTargets(span, sampled, !isFullColor(tex0.psm));
  uint64_t id1 = 0;
  uint64_t id2 = 0;
  int32_t width = 0;
  int32_t height = 0;
  const uint32_t* texels = cpu.fetchTexture(state, id1, id2, width, height);
  if (texels == nullptr || width <= 0 || height <= 0) {
    // The slot may describe another setting, and after a failed decode it must not answer for this
    // one.
    memo.valid = 0;
    return false;
  }
  memo = TextureBindingMemo{};
  memo.valid = 1;
  memo.tracked = span.valid;
  // Taken after the write-back, since each download raises the counter and an earlier value would
  // no longer match on the next draw.
  memo.memoryGeneration = tracking.memoryGeneration;
  memo.gsWidth = gsWidth;
  memo.gsHeight = gsHeight;
  memo.width = static_cast<uint32_t>(width);
  memo.height = static_cast<uint32_t>(height);
  memo.sampled = sampled;
  memo.id1 = id1;
  memo.id2 = id2;
  memo.firstPage = span.firstPage;
  memo.endPage = span.endPage;
  memo.tex0 = tex0;
  memo.texclut = state.texclut;
  memo.texa = state.texa;

  out = ResolvedTexture{};
  out.width = memo.width;
  out.height = memo.height;
  out.id1 = id1;
  out.id2 = id2;
  out.mipmapsWanted = mipmapsWanted(state, primitiveType, memo.width, memo.height);
  out.packGeneration = textures.packGeneration;
  out.hasHash = 1;

  uint32_t entry = kNoIndex;
  ContentHashMemo& known = textures.contentMemo[contentHashMemoSlot(id1, id2)];
  // The same ids, size and pack generation stand for the same texels, so the hash and alpha range
  // are reused. An id1 of 0 identifies nothing and leads to a fresh hash.
  if (id1 != 0 && known.id1 == id1 && known.id2 == id2 && known.width == memo.width &&
      known.height == memo.height && known.packGeneration == textures.packGeneration) {
    out.hashLo = known.hashLo;
    out.hashHi = known.hashHi;
    out.alpha = {known.minAlpha, known.maxAlpha};
    // The slot behind a remembered index may hold another texture by now, so it is checked again.
    if (known.entry < textures.entries.size() &&
        textureEntryMatches(textures.entries[known.entry], out.hashLo, out.hashHi, out.packGeneration, out.width,
                            out.height, out.mipmapsWanted)) {
      entry = static_cast<uint32_t>(known.entry);
    }
  } else {
    const TextureHash hash = hashTextureTexels(out.width, out.height, texels);
    out.hashLo = hash.lo;
    out.hashHi = hash.hi;
    out.alpha = {hash.minAlpha, hash.maxAlpha};
  }
  memo.hashLo = out.hashLo;
  memo.hashHi = out.hashHi;
  memo.packGeneration = out.packGeneration;
  memo.hasHash = 1;
  if (entry == kNoIndex) {
    entry = findTextureEntry(out.hashLo, out.hashHi, out.packGeneration, out.width, out.height, out.mipmapsWanted);
  }

  if (entry != kNoIndex) {
    markTextureUsed(entry);
    memo.entry = entry;
    const TextureEntry& found = textures.entries[entry];
    // The entry's own alpha range takes the place of the one found for the decode.
    out.alpha = {found.minAlpha, found.maxAlpha};
    out.entry = entry;
    // Content is remembered once an entry exists. A texture that is merely staged has no entry
    // index to store, so this memo is left as it was.
    if (id1 != 0) {
      known = {id1, id2, out.hashLo, out.hashHi, out.packGeneration, out.width, out.height, found.minAlpha,
               found.maxAlpha, entry};
    }
  } else {
    out.upload = stageTextureUpload(out, texels);
    memo.upload = out.upload;
    memo.uploadBatchGeneration = batchGeneration;
  }
  // Stored last because both branches above can replace the alpha range.
  memo.minAlpha = out.alpha.low;
  memo.maxAlpha = out.alpha.high;
  return true;
}

// Queues the texels for the batch and returns their record index. If the batch already holds the
// same texture, that record is reused and its alpha range copied back into texture. The texels
// must hold width * height values; they are copied, so the pointer need not outlive the call.
uint32_t GSVulkanBackend::Impl::stageTextureUpload(ResolvedTexture& texture, const uint32_t* texels) {
  TextureUploads& uploads = batch.uploads;
  const uint64_t key =
      textureCacheKey(texture.hashLo, texture.hashHi, texture.width, texture.height, texture.packGeneration);
  if (const auto found = uploads.byKey.find(key); found != uploads.byKey.end()) {
    const TextureUpload& staged = uploads.records[found->second];
    // The key alone could match a different texture, so hash and size are compared as well.
    if (staged.hashLo == texture.hashLo && staged.hashHi == texture.hashHi && staged.width == texture.width &&
        staged.height == texture.height) {
      texture.alpha = {staged.minAlpha, staged.maxAlpha};
      return found->second;
    }
  }
  TextureUpload upload;
  // Counted in texels, not bytes: after one 64 by 64 texture the next starts at 4096.
  upload.offset = static_cast<uint32_t>(uploads.texels.size());
  upload.count = texture.width * texture.height;
  upload.minAlpha = texture.alpha.low;
  upload.maxAlpha = texture.alpha.high;
  upload.hashLo = texture.hashLo;
  upload.hashHi = texture.hashHi;
  upload.width = texture.width;
  upload.height = texture.height;
  uploads.texels.insert(uploads.texels.end(), texels, texels + upload.count);
  const uint32_t index = static_cast<uint32_t>(uploads.records.size());
  uploads.records.push_back(upload);
  // On a key clash the newer record takes the key; the older one stays reachable by the index
  // already handed out.
  uploads.byKey[key] = index;
  return index;
}
