/*
 * Builds a program image from a raw overlay file, which has no headers: the address and code range
 * come from its description line. loadOverlayImage checks the size and reads the file, then
 * overlayImage checks the placement and fills in one segment and one code range.
 */
#include "tools/recompiler/overlay_image.h"

#include <cstdio>

#include "tools/recompiler/input_file.h"

namespace recompiler {

namespace {

// 32 MiB, used both as the limit on file size and as the exclusive end address.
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
  // Summed in 64 bits so that a high load address cannot wrap past the check. 0x100 bytes at
  // 0x01FFFF00 end exactly at 0x02000000 and fit; one more byte does not.
  const uint64_t end = uint64_t{overlay.loadAddress} + file.size();
  if (end > kMainRamSize) {
    *error = where + " (" + std::to_string(file.size()) + " bytes at " + hexText(overlay.loadAddress) +
             ") does not fit in main RAM";
    return std::nullopt;
  }
  // Bytes after the text end are allowed and stay in the segment, outside the code range.
  if (overlay.text.end > end) {
    *error = where + " ends at " + hexText(end) + ", before its text end " + hexText(overlay.text.end);
    return std::nullopt;
  }
  ProgramImage image;
  image.entry = overlay.text.start;
  LoadedSegment segment;
  segment.address = overlay.loadAddress;
  // The cast loses nothing, as the RAM check has already bounded the size.
  segment.memorySize = static_cast<uint32_t>(file.size());
  segment.bytes = file;
  segment.executable = true;
  image.segments.push_back(std::move(segment));
  image.codeRanges.push_back(overlay.text);
  return image;
}

std::optional<ProgramImage> loadOverlayImage(const std::string& path, const DescribedOverlay& overlay,
                                             const std::string& descriptionFile, std::string* error) {
  uint64_t size = 0;
  if (!inputFileSize(path, "overlay file", size, error)) {
    return std::nullopt;
  }
  // Nothing larger than main RAM can be an overlay; do not read it whole.
  if (size > kMainRamSize) {
    *error = descriptionFile + ":" + std::to_string(overlay.line) + ": overlay file " + path + " is larger than main RAM";
    return std::nullopt;
  }
  std::vector<uint8_t> file;
  if (!readInputFile(path, "overlay file", file, error)) {
    return std::nullopt;
  }
  return overlayImage(file, overlay, descriptionFile, error);
}

}  // namespace recompiler
