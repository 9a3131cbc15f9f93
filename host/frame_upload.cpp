/*
 * Copies the GS's presented picture into the texture the host draws, and keeps its size and a
 * sampled hash to tell a new picture from a repeated one. UploadFrame compares the guest's
 * vertical blank count with the cached tick first; when that tick already has a size on record, it
 * answers from the cache alone. Otherwise the GS passes its pixels to a PictureUpload, which
 * updates the texture, the cache and lastHash together. If that call accepts no pixels,
 * showNoPicture takes over.
 */
#include "host/frame_upload.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/png_files.h"
#include "host/display_switches.h"
#include "host/frame_presenter.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr Color kNoPictureColor{255, 0, 255, 255};

// Without a scheduler the count stays 0, so UploadFrame refreshes the GS once and then treats
// later calls as the same tick.
uint64_t guestVsyncCount(const PS2Runtime& runtime) {
  const EeScheduler* scheduler = runtime.scheduler();
  return scheduler != nullptr ? scheduler->vsyncCount() : 0;
}

Texture2D textureFromPixels(const uint8_t* pixels, uint32_t width, uint32_t height, HostDisplayFilterMode filter) {
  Texture2D texture = LoadTextureFromImage(rgbaImageView(pixels, width, height));
  applyDisplayFilter(texture, filter);
  return texture;
}

// Runs under the GS presentation mutex.
class PictureUpload {
 public:
  PictureUpload(Texture2D& texture, FramePacingState& cache, HostDisplayFilterMode filter,
                ps2_present::FrameInterpPresenter* presenter, bool keepHistory, uint64_t& lastHash)
      : texture_(texture), cache_(cache), filter_(filter), presenter_(presenter), keepHistory_(keepHistory),
        lastHash_(lastHash) {}

  void operator()(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t displayFbp, uint32_t sourceFbp,
                  bool preferred) {
    // Returning here leaves ran false, which sends UploadFrame on to showNoPicture; the texture,
    // cache and hash have not been touched yet.
    if (pixels == nullptr || width == 0 || height == 0 || width > kMaxUploadWidth || height > kMaxUploadHeight) return;
    const uint64_t hash = frameSampleHash(pixels, width, height);
    // Must be worked out before the cached size is overwritten below. While sizeValid is 0,
    // whatever arrives counts as changed.
    const bool changed =
        !(cache_.sizeValid != 0 && width == cache_.width && height == cache_.height && hash == lastHash_);
    cache_.displayFbp = static_cast<int32_t>(displayFbp);
    cache_.sourceFbp = static_cast<int32_t>(sourceFbp);
    cache_.preferredSource = preferred ? 1 : 0;
    cache_.width = width;
    cache_.height = height;
    if (texture_.id != 0 && static_cast<uint32_t>(texture_.width) == width &&
        static_cast<uint32_t>(texture_.height) == height) {
      // The old picture is the presenter's previous frame, so it is kept before the overwrite.
      if (changed && keepHistory_ && presenter_ != nullptr)
        presenter_->captureHistory(texture_.id, texture_.width, texture_.height);
      // Replaced even when the samples match: the hash only decides "changed".
      UpdateTexture(texture_, pixels);
    } else {
      if (presenter_ != nullptr) presenter_->invalidateHistory();
      if (texture_.id != 0) UnloadTexture(texture_);
      texture_ = textureFromPixels(pixels, width, height, filter_);
    }
    lastHash_ = hash;
    cache_.sizeValid = 1;
    result.width = width;
    result.height = height;
    result.changed = changed;
    ran = true;
  }

  FrameUploadResult result;
  bool ran = false;

 private:
  Texture2D& texture_;
  FramePacingState& cache_;
  HostDisplayFilterMode filter_;
  ps2_present::FrameInterpPresenter* presenter_;
  bool keepHistory_;
  uint64_t& lastHash_;
};

void showNoPicture(Texture2D& texture, FramePacingState& cache, HostDisplayFilterMode filter) {
  const bool blankSized = texture.id != 0 && static_cast<uint32_t>(texture.width) == kBlankFrameWidth &&
                          static_cast<uint32_t>(texture.height) == kBlankFrameHeight;
  if (!blankSized) {
    if (texture.id != 0) UnloadTexture(texture);
    Image image = GenImageColor(static_cast<int>(kBlankFrameWidth), static_cast<int>(kBlankFrameHeight),
                                kNoPictureColor);
    texture = LoadTextureFromImage(image);
    // The generated image owns its pixels in main memory, so it is freed once the texture has been
    // made from it.
    UnloadImage(image);
    applyDisplayFilter(texture, filter);
  }
  cache.width = kBlankFrameWidth;
  cache.height = kBlankFrameHeight;
  cache.sizeValid = 1;
}

}  // namespace

uint64_t frameSampleHash(const uint8_t* pixels, uint32_t width, uint32_t height) {
  // Widened to 64 bits before the multiplication, so large sizes cannot wrap around.
  const uint64_t bytes = uint64_t{width} * height * 4;
  if (pixels == nullptr || bytes < 8) return 0;
  // A trailing half word is left out: a 3 by 1 picture has 12 bytes, hence one word, and its third
  // pixel does not affect the hash.
  const uint64_t words = bytes / 8;
  // 640 by 448 gives 143360 words and a step of 560, so 256 words are read. Below 512 words the
  // step is 1 and every word is read.
  const uint64_t step = std::max<uint64_t>(1, words / 256);
  uint64_t hash = ((uint64_t{width} << 32) | height) ^ kFnvOffset;
  for (uint64_t index = 0; index < words; index += step) {
    uint64_t word = 0;
    std::memcpy(&word, pixels + index * 8, sizeof(word));
    hash = (hash ^ word) * kFnvPrime;
  }
  return hash;
}

FrameUploadResult UploadFrame(Texture2D& texture, PS2Runtime& runtime, HostDisplayFilterMode filter,
                              ps2_present::FrameInterpPresenter* presenter, bool keepHistory, uint64_t& lastHash) {
  FramePacingState& cache = runtime.framePacing;
  const uint64_t count = guestVsyncCount(runtime);
  if (cache.valid != 0 && cache.tick == count) {
    // When the tick is current but no size is recorded, control falls through and fetches the
    // picture without refreshing the GS a second time.
    if (cache.sizeValid != 0) {
      FrameUploadResult cached;
      cached.width = cache.width != 0 ? cache.width : kBlankFrameWidth;
      cached.height = cache.height != 0 ? cache.height : kBlankFrameHeight;
      return cached;
    }
  } else {
    runtime.gs.updatePresentation();
    cache.tick = count;
    cache.valid = 1;
  }
  PictureUpload upload(texture, cache, filter, presenter, keepHistory, lastHash);
  // Passed by reference, so that result and ran are set on this object and not on a copy of it.
  runtime.gs.withPresentedFrame(cache.pixels, std::ref(upload));
  if (upload.ran) return upload.result;
  showNoPicture(texture, cache, filter);
  return FrameUploadResult{};
}
