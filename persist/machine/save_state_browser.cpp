/*
 * Refills the table one slot at a time: old textures are released, each slot file's summary is
 * read along with its thumbnail pixels, and a copy of those pixels becomes a texture. A slot
 * without a usable image gets a texture with id 0.
 */
#include "persist/machine/save_state_browser.h"

#include <vector>

#include "runtime/ps2_runtime.h"

namespace {

Texture2D thumbnailTexture(const SaveStateSlotInfo& slot) {
  const size_t pixelBytes = size_t{slot.thumbnailWidth} * slot.thumbnailHeight * 4;
  // The upload reads width times height times 4 bytes through a bare pointer, so a 64 by 48 image
  // must bring exactly 12288 bytes.
  if (slot.valid == 0 || pixelBytes == 0 || slot.thumbnailPixels.size() != pixelBytes) return Texture2D{};
  // The alpha change goes into a copy, so the slot keeps its pixels as read.
  std::vector<uint8_t> pixels = slot.thumbnailPixels;
  for (size_t alpha = 3; alpha < pixels.size(); alpha += 4) pixels[alpha] = 255;
  Image image{};
  image.data = pixels.data();
  image.width = static_cast<int>(slot.thumbnailWidth);
  image.height = static_cast<int>(slot.thumbnailHeight);
  image.mipmaps = 1;
  image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
  Texture2D texture = LoadTextureFromImage(image);
  if (texture.id == 0) return Texture2D{};
  SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
  SetTextureWrap(texture, TEXTURE_WRAP_CLAMP);
  return texture;
}

}  // namespace

void unloadSaveStateThumbnails(SaveStateBrowser& browser) {
  for (Texture2D& texture : browser.thumbnails) {
    if (texture.id != 0) UnloadTexture(texture);
    texture = Texture2D{};
  }
}

void refreshSaveStateSlots(SaveStateBrowser& browser, const PS2Runtime& runtime) {
  unloadSaveStateThumbnails(browser);
  for (int32_t index = 0; index < kBrowserSlotCount; ++index) {
    SaveStateSlotInfo& slot = browser.slots[static_cast<size_t>(index)];
    slot = readSaveStateSummary(runtime.saveStateSlotPath(index + 1), true);
    browser.thumbnails[static_cast<size_t>(index)] = thumbnailTexture(slot);
  }
  browser.refreshPending = 0;
}
