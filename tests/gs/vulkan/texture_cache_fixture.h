#pragma once
// Textures written into GS memory by transfers and drawn as 16 x 16 sprites
// on the software device.

#include <mutex>
#include <vector>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/draw_path_fixture.h"

inline constexpr uint32_t kTexturePage = 200;
inline constexpr uint32_t kOtherTexturePage = 220;

inline std::vector<uint32_t> patternTexels(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint32_t> texels(size_t{width} * height);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = (i * 2654435761u + seed) | 0xFF000000u;
  return texels;
}

inline size_t validEntries(const GSVulkanBackend::Impl& impl) {
  size_t count = 0;
  for (const TextureEntry& entry : impl.textures.entries) count += entry.valid;
  return count;
}

class TextureCacheTest : public DrawPathTest {
 protected:
  // PSMCT32 texels at (0, 0) of a buffer one page wide, written by a transfer and made visible by TEXFLUSH.
  void writeTexture(uint32_t page, const std::vector<uint32_t>& texels, uint32_t width, uint32_t height) {
    GSTransferRegs regs;
    regs.dbp = page * 32;
    regs.dbw = 1;
    regs.dpsm = gs_psm::CT32;
    regs.rrw = static_cast<uint16_t>(width);
    regs.rrh = static_cast<uint16_t>(height);
    regs.trxdir = 0;
    backend->beginTransfer(regs);
    backend->writeTransfer(reinterpret_cast<const uint8_t*>(texels.data()), static_cast<uint32_t>(texels.size() * 4));
    backend->textureFlush();
  }

  // DECAL with TCC: the frame shows the texels as they are.
  static GSDrawState texturedState(uint32_t page, uint8_t type = 6) {
    GSDrawState state = drawState(0, type);
    state.prim.tme = 1;
    state.prim.fst = type == 6 ? 1 : 0;
    state.context.tex0 = {.tbp0 = page * 32, .tbw = 1, .psm = gs_psm::CT32, .tw = 4, .th = 4, .tcc = 1, .tfx = 1};
    state.context.clamp = 1 | (1 << 2);
    state.texWidth = 16;
    state.texHeight = 16;
    return state;
  }

  // 16 x 16 pixels at (x, y), one texel each.
  void drawTexturedSprite(const GSDrawState& state, float x, float y) {
    GSPrimitive primitive = sprite(state, x, y, x + 16, y + 16, 0x80808080);
    primitive.vertices[1].u = 16 * 16;
    primitive.vertices[1].v = 16 * 16;
    backend->drawPrimitive(primitive);
  }

  const TextureBindingMemo& memoOf(const GSDrawState& state) {
    return backend->impl()->textures.bindingMemo[textureBindingMemoSlot(state.context.tex0)];
  }
};
