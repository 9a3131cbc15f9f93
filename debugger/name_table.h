#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The name of a small enumerated value, "?" outside the table.
template <size_t N>
const char* nameOrQuestion(const std::array<const char*, N>& names, uint8_t value) {
    return value < names.size() ? names[value] : "?";
}
