#include "tools/recompiler/overlay_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace recompiler {

namespace {

constexpr uint64_t kMainRamSize = 0x02000000;

std::string hexText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::optional<ProgramImage> overlayImage(const std::vector<uint8_t>& file, const DescribedOverlay& overlay,
                                         const std::string& descriptionFile, std::string* error) {
  const std::string where = descriptionFile + ":" + std::to_string(overlay.line) + ": overlay " + overlay.name;
  const uint64_t end = uint64_t{overlay.loadAddress} + file.size();
  if (end > kMainRamSize) {
    *error = where + " (" + std::to_string(file.size()) + " bytes at " + hexText(overlay.loadAddress) +
             ") does not fit in main RAM";
    return std::nullopt;
  }
  if (overlay.text.end > end) {
    *error = where + " ends at " + hexText(end) + ", before its text end " + hexText(overlay.text.end);
    return std::nullopt;
  }
  ProgramImage image;
  image.entry = overlay.text.start;
  LoadedSegment segment;
  segment.address = overlay.loadAddress;
  segment.memorySize = static_cast<uint32_t>(file.size());
  segment.bytes = file;
  segment.executable = true;
  image.segments.push_back(std::move(segment));
  image.codeRanges.push_back(overlay.text);
  return image;
}

std::optional<ProgramImage> loadOverlayImage(const std::string& path, const DescribedOverlay& overlay,
                                             const std::string& descriptionFile, std::string* error) {
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) {
    *error = "cannot open overlay file " + path;
    return std::nullopt;
  }
  // Nothing larger than main RAM can be an overlay; do not read it whole.
  const std::streamoff size = stream.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMainRamSize) {
    *error = descriptionFile + ":" + std::to_string(overlay.line) + ": overlay file " + path + " is larger than main RAM";
    return std::nullopt;
  }
  stream.seekg(0);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return overlayImage(file, overlay, descriptionFile, error);
}

}  // namespace recompiler
