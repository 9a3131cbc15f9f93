/*
 * Reads the displayed picture back from the backend, keeps it as the presented frame and hands it
 * to consumers. updatePresentation gathers the display registers, has the backend finish its work
 * and produce an image, and stores that under the presentation mutex. copyPresentedFrame and
 * withPresentedFrame later take only that mutex, and pack the rows if they are stored at the fixed
 * pitch. Where locks nest, the state mutex comes first, then the backend or presentation mutex.
 */
#include <cstring>

#include "gs/gs.h"

namespace {

// Rows of a picture that is not packed sit at the pitch of a 640-pixel row.
constexpr size_t kStoredRowPitch = 2560;

// Packs the stored rows into out; false when the stored pixels end early.
bool packRows(const std::vector<uint8_t>& stored, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  // Only the row's own bytes must be present, so the last row may lack its padding. A 512 x 448
  // picture has 2048-byte rows, and its last one starts at 447 * 2560 = 1144320, so 1146368 stored
  // bytes are enough.
  const size_t rowBytes = size_t{width} * 4;
  out.resize(rowBytes * height);
  for (size_t row = 0; row < height; ++row) {
    const size_t start = row * kStoredRowPitch;
    if (start + rowBytes > stored.size()) {
      return false;
    }
    std::memcpy(out.data() + row * rowBytes, stored.data() + start, rowBytes);
  }
  return true;
}

// The size alone tells the layouts apart: 512 x 448 is packed at exactly 917504 bytes.
bool isPacked(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  return pixels.size() == size_t{width} * height * 4;
}

// T is deduced from both arguments, so a literal must match the pointer's type exactly, such as 0u
// for uint32_t.
template <typename T>
void setIfPresent(T* target, T value) {
  if (target != nullptr) {
    *target = value;
  }
}

}  // namespace

// Takes no lock itself; the callers here hold the state mutex, which covers regs_. Each privileged
// register is loaded whole, but the set is not one atomic snapshot.
GSDisplayState GS::buildDisplayState() const {
  GSDisplayState state;
  if (privileged_ == nullptr) {
    return state;
  }
  state.pmode = gsLoadPrivileged(privileged_->pmode);
  state.smode2 = gsLoadPrivileged(privileged_->smode2);
  state.dispfb1 = gsLoadPrivileged(privileged_->dispfb1);
  state.display1 = gsLoadPrivileged(privileged_->display1);
  state.dispfb2 = gsLoadPrivileged(privileged_->dispfb2);
  state.display2 = gsLoadPrivileged(privileged_->display2);
  state.bgcolor = gsLoadPrivileged(privileged_->bgcolor);
  state.vblankCount = gsLoadPrivileged(privileged_->tick);
  state.frame[0] = regs_.contexts[0].frame;
  state.frame[1] = regs_.contexts[1].frame;
  state.preferred = regs_.preferred;
  return state;
}

// On false, out is left untouched.
bool GS::getDisplayState(GSDisplayState& out) const {
  std::lock_guard lock(stateMutex_);
  if (!backend_ || privileged_ == nullptr) {
    return false;
  }
  out = buildDisplayState();
  return true;
}

void GS::clearPresentedFrame() {
  std::lock_guard lock(presentationMutex_);
  presented_ = PresentedFrame{};
}

void GS::updatePresentation() {
  GSDisplayImage image;
  {
    // The state mutex stays held through the readback: a game that swaps
    // buffers without a GS lock and at once draws into the one shown before
    // would otherwise draw over the buffer being read.
    std::lock_guard stateLock(stateMutex_);
    if (!backend_ || privileged_ == nullptr) {
      // Drops the previous picture, so consumers do not go on showing it. Taking the presentation
      // mutex inside the state mutex follows the lock order.
      clearPresentedFrame();
      return;
    }
    const GSDisplayState display = buildDisplayState();
    std::lock_guard backendLock(backendMutex_);
    // GSSyncReason expects flush before synchronize, and the readback comes last so that it
    // follows both.
    backend_->flush();
    backend_->synchronize(GSSyncReason::Presentation);
    image = backend_->readDisplay(display);
  }
  // Must be worked out before the pixels are moved away below; the scalar fields of image stay
  // usable afterwards.
  const bool hasFrame = !image.pixels.empty() && image.width != 0 && image.height != 0;
  {
    std::lock_guard lock(presentationMutex_);
    presented_.hasFrame = hasFrame ? 1 : 0;
    presented_.pixels = std::move(image.pixels);
    presented_.width = image.width;
    presented_.height = image.height;
    presented_.displayFbp = image.displayFbp;
    presented_.sourceFbp = image.sourceFbp;
    presented_.preferred = image.preferred;
  }
  if (hasFrame) {
    // The presentation mutex is released first: the state mutex is the outer one.
    std::lock_guard stateLock(stateMutex_);
    if (!historyPaused_) {
      // Filled from the local image, because presented_ may be replaced once its mutex is
      // released.
      GSHistoryEntry entry = makeHistoryEntry(GSHistoryKind::Present);
      entry.displayFbp = image.displayFbp;
      entry.sourceFbp = image.sourceFbp;
      entry.width = image.width;
      entry.height = image.height;
      entry.preferred = image.preferred;
      pushHistory(entry);
    }
  }
}

bool GS::copyPresentedFrame(std::vector<uint8_t>& out, uint32_t& width, uint32_t& height, uint32_t* displayFbp,
                            uint32_t* sourceFbp, bool* preferred) const {
  std::lock_guard lock(presentationMutex_);
  // Resets every output and returns false, so a packing failure does not leave the width, height
  // or sources that were already written.
  auto clearOutputs = [&] {
    out.clear();
    width = 0;
    height = 0;
    setIfPresent(displayFbp, 0u);
    setIfPresent(sourceFbp, 0u);
    setIfPresent(preferred, false);
    return false;
  };
  if (presented_.hasFrame == 0 || presented_.pixels.empty()) {
    return clearOutputs();
  }
  width = presented_.width;
  height = presented_.height;
  setIfPresent(displayFbp, presented_.displayFbp);
  setIfPresent(sourceFbp, presented_.sourceFbp);
  setIfPresent(preferred, presented_.preferred != 0);
  if (width == 0 || height == 0) {
    out.clear();
    return true;
  }
  if (isPacked(presented_.pixels, width, height)) {
    out = presented_.pixels;
    return true;
  }
  if (!packRows(presented_.pixels, width, height, out)) {
    return clearOutputs();
  }
  return true;
}

// The callback runs with the presentation mutex held, so it must not take the state mutex, which
// is the outer one. Its pixel pointer refers to the stored frame or to scratch and should not be
// kept after the call. An empty callback still gives true when a frame is available.
bool GS::withPresentedFrame(std::vector<uint8_t>& scratch, const PresentedFrameCallback& callback) const {
  std::lock_guard lock(presentationMutex_);
  const PresentedFrame& frame = presented_;
  if (frame.hasFrame == 0 || frame.pixels.empty() || frame.width == 0 || frame.height == 0) {
    return false;
  }
  const uint8_t* pixels = frame.pixels.data();
  if (!isPacked(frame.pixels, frame.width, frame.height)) {
    if (!packRows(frame.pixels, frame.width, frame.height, scratch)) {
      return false;
    }
    pixels = scratch.data();
  }
  if (callback) {
    callback(pixels, frame.width, frame.height, frame.displayFbp, frame.sourceFbp, frame.preferred != 0);
  }
  return true;
}
