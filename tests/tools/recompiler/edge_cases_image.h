#pragma once
// The edge-case program's image and symbols, for tests of the generator's passes.
// EDGE_CASES_ELF is the program's path, defined by the test target.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tools/recompiler/elf_image.h"

namespace recompiler {

inline ProgramImage edgeCasesImage() {
  std::string error;
  std::optional<ProgramImage> image = loadElfImage(EDGE_CASES_ELF, &error);
  if (!image) {
    ADD_FAILURE() << error;
    return {};
  }
  return *image;
}

inline uint32_t symbolAddress(const ProgramImage& image, const char* name) {
  const ElfSymbol* symbol = image.findSymbol(name);
  EXPECT_NE(symbol, nullptr) << name;
  return symbol != nullptr ? symbol->address : 0;
}

}  // namespace recompiler
