/*
 * Turns the display settings into what the window shows: names for the title, the texture filter,
 * the window size and the horizontal HUD factor. The title is built by formatWindowTitle from
 * plain values, while updateWindowTitle fetches the renderer's share of them under the
 * registration's mutex. For the window size, the environment variable comes before the aspect's
 * default.
 */
#include "host/display_switches.h"

#include <cstdlib>
#include <mutex>

#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr float kRatio4x3 = 1.3333334f;

bool windowSizeFromVariable(int& width, int& height) {
  const char* text = std::getenv("VORLANE_WINDOW_SIZE");
  return text != nullptr && text[0] != '\0' && parseWindowSize(text, width, height);
}

}  // namespace

const char* aspectModeName(int32_t aspectMode) {
  switch (aspectMode) {
    case kAspect16x10:
      return "16:10";
    case kAspect16x9:
      return "16:9";
    case kAspect21x9:
      return "21:9";
    case kAspectAuto:
      return "Auto";
    default:
      return "4:3";
  }
}

const char* displayFilterName(HostDisplayFilterMode filter, bool presenterReady) {
  if (filter == kFilterBilinear) return "Bilinear";
  if (filter == kFilterNearest) return "Nearest";
  return presenterReady ? "Sharp" : "Bilinear";
}

// A 16:9 picture gives 1.3333 / 1.7778 = 0.75. The threshold lies 0.01 above 4:3, so rounding in
// the ratio cannot cause a tiny correction; narrower pictures also get 1.
float hudAspectScale(const PS2Runtime& runtime) {
  const float ratio = runtime.displayAspectRatio();
  return ratio > 1.3433334f ? kRatio4x3 / ratio : 1.0f;
}

void applyDisplayFilter(Texture2D texture, HostDisplayFilterMode filter) {
  if (texture.id == 0) return;
  SetTextureFilter(texture, filter == kFilterNearest ? TEXTURE_FILTER_POINT : TEXTURE_FILTER_BILINEAR);
  SetTextureWrap(texture, TEXTURE_WRAP_CLAMP);
}

// With scale 2, 4 samples, 16:9, a cap of 60, a ready Sharp filter and vsync, the brackets hold
// "VK 2x 4xMSAA | 16:9 | 60 FPS | Sharp | VSync".
std::string formatWindowTitle(const WindowTitleInputs& inputs, int32_t gpuScale, int32_t msaaSamples) {
  std::string title = inputs.baseTitle + " [";
  if (gpuScale != 0) {
    title += "VK " + std::to_string(gpuScale) + "x";
    if (msaaSamples > 1) title += " " + std::to_string(msaaSamples) + "xMSAA";
    title += " | ";
  } else {
    title += "CPU | ";
  }
  title += aspectModeName(inputs.aspectMode);
  title += " | ";
  title += inputs.fpsCap > 0 ? std::to_string(inputs.fpsCap) + " FPS" : std::string("Uncapped");
  title += " | ";
  title += displayFilterName(inputs.filter, inputs.presenterReady);
  if (inputs.vsync) title += " | VSync";
  title += "]";
  return title;
}

void updateWindowTitle(const WindowTitleInputs& inputs) {
  if (!IsWindowReady()) return;
  // These values stay when no backend is registered, and the title then reads "CPU".
  int32_t scale = 0;
  int32_t samples = 1;
  {
    ActiveVulkanBackend& registration = activeVulkanBackend();
    // Held only while the two values are copied; formatting and the window call happen after it is
    // released.
    std::lock_guard<std::mutex> lock(registration.mutex);
    if (registration.backend != nullptr) {
      scale = registration.scale;
      samples = registration.msaaSamples;
    }
  }
  SetWindowTitle(formatWindowTitle(inputs, scale, samples).c_str());
}

void windowSizeFromEnv(int32_t aspectMode, int& width, int& height) {
  if (windowSizeFromVariable(width, height)) return;
  switch (aspectMode) {
    case kAspect16x10:
      width = 1280;
      height = 800;
      break;
    case kAspect16x9:
    case kAspectAuto:
      width = 1280;
      height = 720;
      break;
    case kAspect21x9:
      width = 1720;
      height = 720;
      break;
    default:
      break;
  }
}

std::string windowSizeText(int32_t aspectMode) {
  // The size for 4:3, the aspect for which windowSizeFromEnv sets nothing.
  int width = 960;
  int height = 720;
  if (!windowSizeFromVariable(width, height)) {
    windowSizeFromEnv(aspectMode, width, height);
    if (width < 640 || height < 480) {
      width = 1280;
      height = 720;
    }
  }
  return formatWindowSize(width, height);
}
