#include <algorithm>

#include "runtime/overlay_registry.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_initialize.h"

namespace {

constexpr float kRatio4x3 = 1.3333334f;
constexpr float kWidestAutoRatio = 3.5555556f;

}  // namespace

float PS2Runtime::displayAspectRatio() const {
  if (aspectMode == kAspect4x3) return kRatio4x3;
  // The game's menu overlays are drawn for 4:3 only.
  if (!registeredOverlays().empty() && inGame == 0) return kRatio4x3;
  switch (aspectMode) {
    case kAspect16x10:
      return 1.6f;
    case kAspect16x9:
      return 1.7777778f;
    case kAspect21x9:
      // The 3440 by 1440 panels sold under that name.
      return 2.3888888f;
    case kAspectAuto:
      return std::clamp(windowAspect, kRatio4x3, kWidestAutoRatio);
    default:
      return kRatio4x3;
  }
}
