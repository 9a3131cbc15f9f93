#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/recompiler/elf_image.h"

namespace recompiler {

// The case addresses (sorted, distinct) of the jump table behind the JR at
// jumpAddress, found by following its register back, no further than start,
// through the compiler's table pattern (bound check with sltiu, lui/addiu of
// the table, addu of the index, lw). Empty when the pattern is not found or a
// case is not an aligned code address.
std::optional<std::vector<uint32_t>> resolveJumpTable(const ProgramImage& image, uint32_t start,
                                                      uint32_t jumpAddress);

}  // namespace recompiler
