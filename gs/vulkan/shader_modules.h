#pragma once
// The SPIR-V modules the renderer ships, as 32-bit words, in the order their
// hash ties a stored pipeline cache to them.

#include <cstdint>
#include <span>

std::span<const std::span<const uint32_t>> shippedShaderModules();
