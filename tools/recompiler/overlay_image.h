#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/program_description.h"

namespace recompiler {

// An overlay file holds the bytes the game loads at the overlay's load
// address: one segment there, its described text range as code, no symbols.
// A file that does not reach the text end or does not fit in main RAM is an
// error naming the description's line.
std::optional<ProgramImage> overlayImage(const std::vector<uint8_t>& file, const DescribedOverlay& overlay,
                                         const std::string& descriptionFile, std::string* error);

std::optional<ProgramImage> loadOverlayImage(const std::string& path, const DescribedOverlay& overlay,
                                             const std::string& descriptionFile, std::string* error);

}  // namespace recompiler
