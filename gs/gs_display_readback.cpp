/*
 * Builds the picture the display shows from local memory, and copies frame rectangles in and out
 * for callers. Each enabled read circuit is decoded and its buffer is read through the address
 * layout of its format into an RGBA8 picture. One circuit is shown alone, while two are blended as
 * PMODE asks. A black buffer at page 0 gives way to a frame being drawn into, if one of those is
 * not black. Each picture read or merged is a full 640 x 512 buffer with 2560-byte rows, and a
 * smaller image fills only its top-left corner.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_display_circuit.h"
#include "gs/gs_fields.h"
#include "gs/gs_profile.h"
#include "gs/raster/pixel_pipeline.h"

namespace {

constexpr uint32_t kPictureWidth = kGSDisplayMaxWidth;
constexpr uint32_t kPictureHeight = kGSDisplayMaxHeight;
constexpr uint32_t kPictureRowBytes = kPictureWidth * 4;
constexpr uint32_t kDefaultBufferWidth = 10;  // 640 pixels when FBW is 0

// One buffer a read circuit (or a frame or texture standing in for it) shows.
struct DisplayBuffer {
  uint32_t base = 0;  // pages, or blocks when baseInBlocks
  uint32_t width = 0;  // 64-pixel units
  uint8_t psm = 0;
  bool baseInBlocks = false;
};

struct Circuit {
  bool enabled = false;
  DisplayBuffer buffer;
  uint32_t dbx = 0;
  uint32_t dby = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Picture {
  std::vector<uint8_t> pixels;  // kPictureWidth x kPictureHeight RGBA8
  uint32_t sourceFbp = 0;
};

Circuit circuitOf(const GSDisplayState& display, uint32_t index) {
  const GSDisplayCircuit decoded = gsDisplayCircuit(display, index);
  Circuit circuit;
  circuit.enabled = decoded.enabled;
  circuit.buffer = DisplayBuffer{decoded.fbp, decoded.fbw, decoded.psm, false};
  circuit.dbx = decoded.dbx;
  circuit.dby = decoded.dby;
  circuit.width = decoded.width;
  circuit.height = decoded.height;
  return circuit;
}

bool isDisplayable(uint8_t psm) {
  return psm == gs_psm::CT32 || psm == gs_psm::CT24 || psm == gs_psm::CT16 || psm == gs_psm::CT16S;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 + 7 = 255,
// and 16 gives 128 + 4 = 132.
uint8_t widen5(uint32_t c) { return static_cast<uint8_t>(c * 8 + c / 4); }

// The buffer's top-left width x height from (x0, y0) into out, rows 2560 bytes apart.
bool readDisplayRect(const uint8_t* vram, const DisplayBuffer& buffer, uint32_t width, uint32_t height,
                     bool keepAlpha, uint32_t x0, uint32_t y0, std::vector<uint8_t>& out) {
  if (vram == nullptr) {
    return false;
  }
  if (!isDisplayable(buffer.psm)) {
    out.clear();
    return false;
  }
  const copyProfileScope profile;
  // Full size and zeroed whatever the requested size is, so that callers can index with the fixed
  // row length. The width and height must stay within 640 x 512, which gsDisplayCircuit ensures
  // for circuit sizes.
  out.assign(size_t{kPictureWidth} * kPictureHeight * 4, 0);
  const uint32_t bp = buffer.baseInBlocks ? buffer.base : buffer.base * 32;
  const uint32_t bw = buffer.width != 0 ? buffer.width : kDefaultBufferWidth;
  // CT24 pixels sit in the same words as CT32 ones, so one address layout serves both, and only
  // the use of the top byte differs.
  const bool wide = buffer.psm == gs_psm::CT32 || buffer.psm == gs_psm::CT24;
  const uint8_t addressPsm = wide ? gs_psm::CT32 : buffer.psm;
  const GSPixelStorage storage = wide ? GSPixelStorage::Word : GSPixelStorage::Half;
  const bool alphaFromWord = keepAlpha && buffer.psm == gs_psm::CT32;
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* row = out.data() + size_t{i} * kPictureRowBytes;
    uint32_t j = 0;
    while (j < width) {
      const GSRowAddress address = gsPixelRowAddress(addressPsm, bp, bw, x0 + j, y0 + i);
      // The row offsets hold for one page, so a span ends at the next page edge. With x0 10 and a
      // 64-pixel page, the first span covers j 0 to 53 and the next one starts at x 64.
      const uint32_t spanEnd = std::min(j + address.width - (x0 + j) % address.width, width);
      for (; j < spanEnd; ++j) {
        const uint32_t value = gsReadUnit(vram, storage, address.base + address.row[(x0 + j) % address.width]);
        uint8_t* pixel = row + size_t{j} * 4;
        if (wide) {
          pixel[0] = static_cast<uint8_t>(value);
          pixel[1] = static_cast<uint8_t>(value >> 8);
          pixel[2] = static_cast<uint8_t>(value >> 16);
          pixel[3] = alphaFromWord ? static_cast<uint8_t>(value >> 24) : 255;
        } else {
          pixel[0] = widen5(value & 31u);
          pixel[1] = widen5((value >> 5) & 31u);
          pixel[2] = widen5((value >> 10) & 31u);
          // The single alpha bit becomes 0x80, which the merge doubles to full opacity.
          pixel[3] = keepAlpha ? ((value & 0x8000u) != 0 ? 0x80 : 0) : 255;
        }
      }
    }
  }
  return true;
}

// Looks at colour only and within the given size, so a buffer cleared to black counts as black
// whatever its alpha is.
bool hasNonBlackPixel(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < height; ++i) {
    const uint8_t* row = pixels.data() + size_t{i} * kPictureRowBytes;
    for (uint32_t j = 0; j < width; ++j) {
      if ((row[j * 4] | row[j * 4 + 1] | row[j * 4 + 2]) != 0) {
        return true;
      }
    }
  }
  return false;
}

void setOpaque(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < height; ++i) {
    for (uint32_t j = 0; j < width; ++j) {
      pixels[size_t{i} * kPictureRowBytes + size_t{j} * 4 + 3] = 255;
    }
  }
}

DisplayBuffer frameBuffer(const GSFrame& frame) { return DisplayBuffer{frame.fbp, frame.fbw, frame.psm, false}; }

// Only called for a black buffer at FBP 0: a game that draws somewhere else
// is shown from the frame it draws into.
bool readFromContextFrames(const uint8_t* vram, const GSDisplayState& display, const Circuit& circuit,
                           bool keepAlpha, Picture& picture) {
  // Moved into picture only once it is known to be displayable and not black, so on false the
  // caller's picture is unchanged.
  std::vector<uint8_t> candidate;
  for (const GSFrame& frame : display.frame) {
    const bool sameAsCircuit = frame.fbp == circuit.buffer.base && frame.fbw == circuit.buffer.width &&
                               frame.psm == circuit.buffer.psm;
    if (sameAsCircuit) {
      continue;
    }
    if (readDisplayRect(vram, frameBuffer(frame), circuit.width, circuit.height, keepAlpha, 0, 0, candidate) &&
        hasNonBlackPixel(candidate, circuit.width, circuit.height)) {
      picture.pixels = std::move(candidate);
      picture.sourceFbp = frame.fbp;
      return true;
    }
  }
  return false;
}

bool readMergeInput(const uint8_t* vram, const GSDisplayState& display, const Circuit& circuit, Picture& picture) {
  // Keeps the alpha found in memory, because mergeCircuits can use it as the blend factor. The
  // preferred source is not consulted on this path.
  if (!readDisplayRect(vram, circuit.buffer, circuit.width, circuit.height, true, circuit.dbx, circuit.dby,
                       picture.pixels)) {
    return false;
  }
  picture.sourceFbp = circuit.buffer.base;
  if (circuit.buffer.base == 0 && !hasNonBlackPixel(picture.pixels, circuit.width, circuit.height)) {
    // A false result needs no handling, since picture then still holds the black buffer, which is
    // a valid input to the merge.
    readFromContextFrames(vram, display, circuit, true, picture);
  }
  return true;
}

struct SourceChoice {
  Picture picture;
  bool preferred = false;
};

// Tries the sources in order: the preferred texture when its destination is this circuit's buffer,
// then the buffer itself, then the drawn frames if that buffer is black and at page 0. A preferred
// texture whose format cannot be displayed falls through to the next source, but a black one is
// still taken.
bool selectDisplaySource(const uint8_t* vram, const GSDisplayState& display, const Circuit& circuit,
                         SourceChoice& choice) {
  const GSPreferredSource& preferred = display.preferred;
  if (preferred.valid != 0 && preferred.destFbp == circuit.buffer.base &&
      !(preferred.frame.fbw == 0 && preferred.frame.fbp == circuit.buffer.base)) {
    // The base counts 256-byte blocks here, and the circuit's DBX and DBY do not apply, so reading
    // starts at (0, 0).
    const DisplayBuffer texture{preferred.frame.fbp, preferred.frame.fbw, preferred.frame.psm, true};
    if (readDisplayRect(vram, texture, circuit.width, circuit.height, false, 0, 0, choice.picture.pixels)) {
      choice.picture.sourceFbp = preferred.frame.fbp;
      choice.preferred = true;
      return true;
    }
  }
  if (!readDisplayRect(vram, circuit.buffer, circuit.width, circuit.height, false, circuit.dbx, circuit.dby,
                       choice.picture.pixels)) {
    return false;
  }
  choice.picture.sourceFbp = circuit.buffer.base;
  if (circuit.buffer.base != 0 || hasNonBlackPixel(choice.picture.pixels, circuit.width, circuit.height)) {
    return true;
  }
  readFromContextFrames(vram, display, circuit, false, choice.picture);
  return true;
}

GSDisplayImage singleCircuitImage(const uint8_t* vram, const GSDisplayState& display, const Circuit& circuit) {
  SourceChoice choice;
  if (!selectDisplaySource(vram, display, circuit, choice)) {
    return GSDisplayImage{};
  }
  setOpaque(choice.picture.pixels, circuit.width, circuit.height);
  GSDisplayImage image;
  image.pixels = std::move(choice.picture.pixels);
  image.width = circuit.width;
  image.height = circuit.height;
  image.displayFbp = circuit.buffer.base;
  image.sourceFbp = choice.picture.sourceFbp;
  image.preferred = choice.preferred ? 1 : 0;
  return image;
}

// Signed arithmetic lets a darker colour pull the result down: background 200, colour 100 and
// factor 128 give 200 - 12800 / 255 = 150. Factor 255 yields the colour exactly, and 0 the
// background.
uint8_t blendChannel(int32_t background, int32_t colour, int32_t factor) {
  return static_cast<uint8_t>(std::clamp(background + (colour - background) * factor / 255, 0, 255));
}

// Paints from back to front, so the order of the steps matters: the background colour, then
// circuit 2 unless PMODE bit 7 is set, then circuit 1 blended on top. The circuits may differ in
// size, and where circuit 2 ends, circuit 1 blends with the background colour.
GSDisplayImage mergeCircuits(const GSDisplayState& display, const Circuit& first, const Picture& picture1,
                             const Circuit& second, const Picture& picture2) {
  const uint32_t width = std::max(first.width, second.width);
  const uint32_t height = std::max(first.height, second.height);
  std::vector<uint8_t> out(size_t{kPictureWidth} * kPictureHeight * 4, 0);
  const uint8_t background[3] = {static_cast<uint8_t>(gsField(display.bgcolor, 0, 8)),
                                 static_cast<uint8_t>(gsField(display.bgcolor, 8, 8)),
                                 static_cast<uint8_t>(gsField(display.bgcolor, 16, 8))};
  for (uint32_t i = 0; i < height; ++i) {
    for (uint32_t j = 0; j < width; ++j) {
      std::memcpy(out.data() + size_t{i} * kPictureRowBytes + size_t{j} * 4, background, 3);
    }
  }
  if (gsField(display.pmode, 7, 1) == 0) {
    for (uint32_t i = 0; i < second.height; ++i) {
      std::memcpy(out.data() + size_t{i} * kPictureRowBytes, picture2.pixels.data() + size_t{i} * kPictureRowBytes,
                  size_t{second.width} * 4);
    }
  }
  const bool fixedAlpha = gsField(display.pmode, 5, 1) != 0;
  const int32_t alp = static_cast<int32_t>(gsField(display.pmode, 8, 8));
  for (uint32_t i = 0; i < first.height; ++i) {
    for (uint32_t j = 0; j < first.width; ++j) {
      const size_t at = size_t{i} * kPictureRowBytes + size_t{j} * 4;
      const uint8_t* colour = picture1.pixels.data() + at;
      // A stored alpha of 0x80 means opaque: 0x40 gives 128, while 0x80 gives 256, capped to 255.
      // A CT24 buffer was read with alpha 255, so it covers fully.
      const int32_t factor = fixedAlpha ? alp : std::min(2 * int32_t{colour[3]}, 255);
      for (int c = 0; c < 3; ++c) {
        out[at + c] = blendChannel(out[at + c], colour[c], factor);
      }
    }
  }
  // Needed because the background fill left alpha at 0 and the rows copied from circuit 2 brought
  // their own.
  setOpaque(out, width, height);
  GSDisplayImage image;
  image.pixels = std::move(out);
  image.width = width;
  image.height = height;
  image.displayFbp = first.buffer.base;
  image.sourceFbp = picture1.sourceFbp;
  return image;
}

}  // namespace

GSDisplayImage GSCpuBackend::composeDisplayUnlocked(const GSDisplayState& display) const {
  if (vram_ == nullptr) {
    return GSDisplayImage{};
  }
  const Circuit first = circuitOf(display, 0);
  const Circuit second = circuitOf(display, 1);
  if (!first.enabled && !second.enabled) {
    return GSDisplayImage{};
  }
  if (first.enabled && second.enabled) {
    Picture picture1;
    Picture picture2;
    if (readMergeInput(vram_, display, first, picture1) && readMergeInput(vram_, display, second, picture2)) {
      return mergeCircuits(display, first, picture1, second, picture2);
    }
  }
  // Also reached when both circuits are on but one of them cannot be read. Circuit 1 is then shown
  // alone, and this path may still find a preferred source for it.
  return singleCircuitImage(vram_, display, first.enabled ? first : second);
}

GSDisplayImage GSCpuBackend::composeDisplay(const GSDisplayState& display) {
  std::lock_guard<std::mutex> lock(mutex_);
  return composeDisplayUnlocked(display);
}

GSDisplayImage GSCpuBackend::readDisplay(const GSDisplayState& display) {
  // Each reading thread composes from its own copy, so drawing goes on
  // while the picture is made.
  thread_local std::vector<uint8_t> copy;
  thread_local std::unique_ptr<GSCpuBackend> reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr) {
      copy.clear();
    } else {
      copy.assign(vram_, vram_ + vramSize_);
    }
  }
  if (copy.empty()) {
    return GSDisplayImage{};
  }
  if (!reader) {
    reader = std::make_unique<GSCpuBackend>();
  }
  const uint32_t size = static_cast<uint32_t>(copy.size());
  // Assigning to the copy can move its storage, so the pointer is refreshed on each call. Only the
  // first call needs attachVram. After that, swapping these two members is enough, because
  // composeDisplayUnlocked reads no member but vram_. The reader belongs to this thread, so its
  // own mutex is not taken.
  if (reader->vram_ != nullptr) {
    reader->vram_ = copy.data();
    reader->vramSize_ = size;
  } else {
    reader->attachVram(copy.data(), size);
  }
  return reader->composeDisplayUnlocked(display);
}

void GSCpuBackend::readFrameRect(uint32_t fbp, uint32_t fbw, uint8_t psm, uint32_t width, uint32_t height,
                                 uint32_t* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (vram_ == nullptr || out == nullptr || width == 0 || height == 0) {
    return;
  }
  const uint32_t bp = fbp * 32;
  // A zero width becomes 1 unit here, not the 10 units that display reads fall back to.
  const uint32_t bw = std::max(fbw, 1u);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t value;
      if (psm == gs_psm::CT32 || psm == gs_psm::CT24) {
        // CT24 is read as a whole word too, so bits 24 to 30 come from memory and bit 31 is set on
        // top.
        value = gsReadPixel(vram_, gs_psm::CT32, bp, bw, x, y);
        if (psm == gs_psm::CT24) {
          value |= 0x80000000u;
        }
      } else if (psm == gs_psm::CT16 || psm == gs_psm::CT16S) {
        value = expandColour16(readPixelUnlocked(psm, bp, bw, x, y));
      } else {
        value = readPixelUnlocked(psm, bp, bw, x, y);
      }
      // Rows are packed width words apart, unlike the fixed-length rows of the display pictures.
      out[size_t{y} * width + x] = value;
    }
  }
}

void GSCpuBackend::writeFrameRect(uint32_t fbp, uint32_t fbw, uint8_t psm, uint32_t width, uint32_t height,
                                  const uint32_t* pixels) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (vram_ == nullptr || pixels == nullptr || width == 0 || height == 0) {
    return;
  }
  const uint32_t bp = fbp * 32;
  const uint32_t bw = std::max(fbw, 1u);
  // gsWritePixel is given only the memory pointer and cannot reach the dirty sets, so the whole
  // rectangle is marked here. Marks and writes share one lock, so no other thread that takes the
  // mutex sees one without the other.
  markDirtyRect(psm, bp, bw, 0, 0, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t value = pixels[size_t{y} * width + x];
      if (psm == gs_psm::CT32 || psm == gs_psm::CT24) {
        gsWritePixel(vram_, psm, bp, bw, x, y, value);
      } else if (psm == gs_psm::CT16 || psm == gs_psm::CT16S) {
        writePixelUnlocked(psm, bp, bw, x, y, packColour16(value));
      } else {
        writePixelUnlocked(psm, bp, bw, x, y, value);
      }
    }
  }
}
