/*
 * Reads the window back, writes it as a PNG in the user-data folder and shows the outcome as a
 * message. Each way out after the capture releases the image.
 */
#include "host/screenshot.h"

#include <filesystem>
#include <system_error>

#include "common/host_paths.h"
#include "common/png_files.h"
#include "host/host_controls.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "runtime/ps2_runtime.h"

namespace {

std::string screenshotBaseName(const PS2Runtime& runtime) {
  // The first loaded image names the file; before one is loaded, or when it has no name, the stem
  // of the ELF path serves.
  if (!runtime.loadedImages.empty() && !runtime.loadedImages.front().name.empty()) {
    return runtime.loadedImages.front().name;
  }
  return runtimeIoPaths().elfPath.stem().string();
}

}  // namespace

void takeScreenshot(HostControls& controls) {
  // Drawing calls still waiting in the batch would be absent from the picture without this flush.
  rlDrawRenderBatchActive();
  Image screen = LoadImageFromScreen();
  if (screen.data == nullptr || screen.width < 1 || screen.height < 1) {
    UnloadImage(screen);
    showMessage(controls, "Screenshot capture failed", false);
    return;
  }
  const std::filesystem::path dataFolder = userDataDirectory();
  if (dataFolder.empty()) {
    UnloadImage(screen);
    showMessage(controls, "Screenshot not kept: no data folder", false);
    return;
  }
  const std::filesystem::path folder = dataFolder / "screenshots";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string name = screenshotFileName(screenshotBaseName(controls.runtime));
  // An existing folder is no error, and a folder that could not be made skips the write.
  const bool written = !error && savePngRgba((folder / name).c_str(), static_cast<uint32_t>(screen.width),
                                             static_cast<uint32_t>(screen.height),
                                             static_cast<const uint8_t*>(screen.data));
  UnloadImage(screen);
  if (written) {
    showMessage(controls, "Screenshot: " + name);
  } else {
    showMessage(controls, "Screenshot failed to write", false);
  }
}
