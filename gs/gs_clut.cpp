/*
 * Loads palettes from local memory into the CLUT buffer and turns texel indexes into RGBA8
 * colours. gsLoadClut decides by CLD whether to load, and loadEntries then fills the slots.
 * gsClutLookup works out slots with the same CSA offset and the same low and high halves, so a
 * change to one side needs the matching change to the other.
 */
#include "gs/gs_clut.h"

#include <algorithm>

#include "gs/raster/expand_texa_alpha.h"

namespace {

bool isFourBitTexture(uint8_t psm) { return psm == gs_psm::T4 || psm == gs_psm::T4HL || psm == gs_psm::T4HH; }
bool isEightBitTexture(uint8_t psm) { return psm == gs_psm::T8 || psm == gs_psm::T8H; }
bool isIndexedTexture(uint8_t psm) { return isFourBitTexture(psm) || isEightBitTexture(psm); }
bool isClut16(uint8_t cpsm) { return cpsm == gs_psm::CT16 || cpsm == gs_psm::CT16S; }
bool isClut32(uint8_t cpsm) { return cpsm == gs_psm::CT32 || cpsm == gs_psm::CT24; }

// CSA counts in steps of 16 entries and wraps by the mask: CSA 17 gives 272 for 16-bit colours but
// 16 for 32-bit ones.
uint32_t csaOffset(uint8_t csa, bool clut16) { return (uint32_t{csa} * 16) & (clut16 ? 0x1F0u : 0xF0u); }

// CSM1 stores a 256-colour CLUT as 16 x 16 pixels with entries 8-15 and 16-23
// exchanged, that is bits 3 and 4 of the index swapped.
uint32_t csm1Index(uint32_t i) { return (i & ~0x18u) | ((i & 0x08u) << 1) | ((i & 0x10u) >> 1); }

bool storeSlot(GSClutBuffer& clut, uint32_t slot, uint16_t value) {
  if (clut.entries[slot] == value) {
    return false;
  }
  clut.entries[slot] = value;
  return true;
}

void loadEntries(GSClutBuffer& clut, const uint8_t* vram, const GSTex0& tex0, const GSTexClut& texclut) {
  const bool clut16 = isClut16(tex0.cpsm);
  if (!clut16 && !isClut32(tex0.cpsm)) {
    return;
  }
  const uint32_t count = isFourBitTexture(tex0.psm) ? 16 : 256;
  const uint32_t offset = csaOffset(tex0.csa, clut16);
  const bool csm1 = tex0.csm == 0;
  // Here the palette index is also the slot. With CSA 2 the load runs from 32 to 255 and does not
  // wrap round to slot 0.
  const bool slotIsIndex = csm1 && !clut16 && isEightBitTexture(tex0.psm);
  const uint32_t first = slotIsIndex ? offset : 0;
  const uint32_t last = slotIsIndex ? 256 : count;
  const uint32_t cbw = std::max<uint32_t>(texclut.cbw, 1);

  // Transfers, fills and draws change local memory without telling the page
  // cache, so each load starts from a fresh copy.
  clut.pageCache.tag = -1;
  bool changed = false;
  for (uint32_t i = first; i < last; ++i) {
    uint32_t value;
    if (csm1) {
      // Entry 8 becomes 16, which is read at x 0, y 1.
      const uint32_t j = csm1Index(i);
      value = gsReadPixelCached(&clut.pageCache, vram, tex0.cpsm, tex0.cbp, 1, j % 16, j / 16);
    } else {
      // CSM2 palettes lie in a single row, starting at x = COU * 16 and y = COV.
      value = gsReadPixelCached(&clut.pageCache, vram, tex0.cpsm, tex0.cbp, cbw, uint32_t{texclut.cou} * 16 + i,
                                texclut.cov);
    }
    if (clut16) {
      // The |= form calls storeSlot every time; a short-circuit || would stop storing after the
      // first change.
      changed |= storeSlot(clut, (i + offset) & 511, static_cast<uint16_t>(value));
    } else {
      const uint32_t slot = slotIsIndex ? i : ((i + offset) & 255);
      changed |= storeSlot(clut, slot, static_cast<uint16_t>(value));
      changed |= storeSlot(clut, slot + 256, static_cast<uint16_t>(value >> 16));
    }
  }
  // Reloading identical colours leaves the version alone.
  if (changed) {
    ++clut.version;
    clut.changed = 1;
  }
}

}  // namespace

void gsLoadClut(GSClutBuffer& clut, const uint8_t* vram, const GSTex0& tex0, const GSTexClut& texclut) {
  if (vram == nullptr || !isIndexedTexture(tex0.psm)) {
    return;
  }
  switch (tex0.cld) {
    case 1: break;
    case 2: clut.cbp0 = tex0.cbp; break;
    case 3: clut.cbp1 = tex0.cbp; break;
    case 4:
      // Only the address is compared, so new colours at the same address are not picked up by CLD
      // 4 or 5.
      if (tex0.cbp == clut.cbp0) {
        return;
      }
      clut.cbp0 = tex0.cbp;
      break;
    case 5:
      if (tex0.cbp == clut.cbp1) {
        return;
      }
      clut.cbp1 = tex0.cbp;
      break;
    default: return;
  }
  loadEntries(clut, vram, tex0, texclut);
}

uint32_t gsClutLookup(const GSClutBuffer& clut, const GSTexa& texa, uint8_t index, uint8_t cpsm, uint8_t csm,
                      uint8_t csa, uint8_t psm) {
  const bool clut16 = isClut16(cpsm);
  const uint32_t offset = csaOffset(csa, clut16);
  const uint32_t idx = isFourBitTexture(psm) ? (index & 15u) : index;
  uint32_t slot = (idx + offset) & (clut16 ? 511u : 255u);
  if (!clut16 && csm == 0 && isEightBitTexture(psm)) {
    // Counterpart of the slotIsIndex load: the row is clamped, not wrapped. With CSA 2, index 0xE5
    // gives 0x100, clamped to 0xF0, hence slot 0xF5.
    slot = std::min((idx & 0xF0u) + offset, 0xF0u) + (idx & 15u);
  }
  uint32_t colour;
  if (isClut32(cpsm)) {
    colour = clut.entries[slot] | (uint32_t{clut.entries[slot + 256]} << 16);
    if (cpsm == gs_psm::CT24) {
      colour &= 0xFFFFFFu;
    }
  } else if (clut16) {
    const uint32_t c = clut.entries[slot];
    // Each 5-bit channel moves to the top of its byte, so 31 becomes 0xF8, and bit 15 becomes
    // alpha 0x80.
    colour = ((c & 0x1Fu) << 3) | (((c >> 5) & 0x1Fu) << 11) | (((c >> 10) & 0x1Fu) << 19) |
             ((c & 0x8000u) != 0 ? 0x80000000u : 0u);
  } else {
    // An unknown palette format shows as opaque magenta.
    return 0xFFFF00FFu;
  }
  return expandTexaAlpha(texa, cpsm, colour);
}
