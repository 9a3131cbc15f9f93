/*
 * Turns the display registers into a plan, and gives the later steps one way to resolve that plan
 * to a buffer and a rectangle. planDisplay decides between nothing, one circuit and a merge;
 * displaySourceOf then picks the buffer a circuit is read from, and circuitSourceRect places it in
 * the upscaled image. DisplayKey's comparison tells whether a cached picture still stands. The
 * functions keep no state, so equal inputs give equal results.
 */
#include "gs/vulkan/display_circuits.h"

#include <algorithm>
#include <cstdlib>

#include "gs/gs_fields.h"

namespace {

bool sameFrame(const GSFrame& a, const GSFrame& b) {
  return a.fbp == b.fbp && a.fbw == b.fbw && a.psm == b.psm && a.fbmsk == b.fbmsk;
}

}  // namespace

// The rows are widened to signed 64 bits before subtracting, since unsigned 0 - 1 would wrap: rows
// 0 and 1 differ by 1 and match, rows 0 and 2 do not. fbw and psm are not compared.
bool showSamePicture(const GSDisplayCircuit& a, const GSDisplayCircuit& b) {
  return a.fbp == b.fbp && a.width == b.width && a.height == b.height && a.dbx == b.dbx &&
         std::abs(static_cast<int64_t>(a.dby) - static_cast<int64_t>(b.dby)) <= 1;
}

DisplayPlan planDisplay(const GSDisplayState& display) {
  DisplayPlan plan;
  plan.circuits[0] = gsDisplayCircuit(display, 0);
  plan.circuits[1] = gsDisplayCircuit(display, 1);
  plan.mmod = gsField(display.pmode, 5, 1) != 0;
  plan.slbg = gsField(display.pmode, 7, 1) != 0;
  plan.alp = static_cast<uint8_t>(gsField(display.pmode, 8, 8));
  plan.bgcolor = static_cast<uint32_t>(display.bgcolor & 0xFFFFFF);
  const bool first = plan.circuits[0].enabled;
  const bool second = plan.circuits[1].enabled;
  if (!first && !second) return plan;
  plan.layout = DisplayLayout::Single;
  // Holds for the single-circuit outcomes below except circuit 2 chosen by a zero ALP; that branch
  // and the merge clear it again.
  plan.allowPreferred = true;
  if (first != second) {
    plan.single = first ? 0 : 1;
  } else if ((plan.mmod && plan.alp == 255) || (!plan.slbg && showSamePicture(plan.circuits[0], plan.circuits[1]))) {
    // Either circuit 1 has weight 255 / 255 = 1 and nothing shows through it, or both circuits
    // carry the same picture and blending them would change nothing.
    plan.single = 0;
  } else if (!plan.mmod || plan.alp != 0 || plan.slbg) {
    plan.layout = DisplayLayout::Merge;
    plan.allowPreferred = false;
  } else {
    // Reached only with MMOD set, ALP 0 and SLBG clear: circuit 1 has weight 0, so circuit 2 is
    // all that shows. With SLBG set the same ALP still goes to the merge, because the background
    // has to be shown.
    plan.single = 1;
    plan.allowPreferred = false;
  }
  return plan;
}

DisplaySource displaySourceOf(const GSDisplayCircuit& circuit, const GSPreferredSource* preferred) {
  DisplaySource source{circuit.fbp, circuit.fbw, circuit.psm, circuit.dbx, circuit.dby, circuit.fbp, false};
  // The preferred source names its buffer in blocks; a target starts on a page.
  if (preferred == nullptr || preferred->valid == 0 || preferred->destFbp != circuit.fbp ||
      (preferred->frame.fbp & 0x1F) != 0) {
    return source;
  }
  // page is the block number divided by 32, while sourceFbp keeps the block number itself: a
  // frame.fbp of 0x40 gives page 2 and sourceFbp 0x40. 0x41 lies inside a page and was turned away
  // above.
  return {preferred->frame.fbp >> 5, preferred->frame.fbw, preferred->frame.psm, 0, 0, preferred->frame.fbp, true};
}

SourceRect circuitSourceRect(uint32_t dbx, uint32_t dby, uint32_t width, uint32_t height, uint32_t imageWidth,
                             uint32_t imageHeight, uint32_t scaleX, uint32_t scaleY) {
  SourceRect rect;
  // An empty image yields the all-zero rectangle; without this return imageWidth - 1 would wrap to
  // the largest value.
  if (imageWidth == 0 || imageHeight == 0) return rect;
  // The origin is clamped to the last pixel and the size to what is left after it. With dbx 10,
  // width 640, scale 2 and an image 1280 wide, x0 is 20 and w is min(1260, 1280) = 1260.
  rect.x0 = std::min(imageWidth - 1, dbx * scaleX);
  rect.y0 = std::min(imageHeight - 1, dby * scaleY);
  rect.w = std::min(imageWidth - rect.x0, width * scaleX);
  rect.h = std::min(imageHeight - rect.y0, height * scaleY);
  return rect;
}

// A field added to DisplayKey must be added here too, or the caches would go on returning a
// picture made under its old value.
bool DisplayKey::operator==(const DisplayKey& other) const {
  return memorySequence == other.memorySequence && memoryGeneration == other.memoryGeneration &&
         firstContent == other.firstContent && firstInvalidated == other.firstInvalidated &&
         secondContent == other.secondContent && secondInvalidated == other.secondInvalidated &&
         scaleY == other.scaleY && scaleX == other.scaleX && msaaSamples == other.msaaSamples &&
         mipmapsEnabled == other.mipmapsEnabled && anisotropy == other.anisotropy &&
         packGeneration == other.packGeneration && guidesEnabled == other.guidesEnabled && pmode == other.pmode &&
         dispfb1 == other.dispfb1 && dispfb2 == other.dispfb2 && display1 == other.display1 &&
         display2 == other.display2 && bgcolor == other.bgcolor && preferred.valid == other.preferred.valid &&
         preferred.destFbp == other.preferred.destFbp && sameFrame(preferred.frame, other.preferred.frame) &&
         sameFrame(frames[0], other.frames[0]) && sameFrame(frames[1], other.frames[1]);
}
