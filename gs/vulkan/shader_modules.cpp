#include "gs/vulkan/shader_modules.h"

std::span<const std::span<const uint32_t>> shippedShaderModules() { return {}; }
