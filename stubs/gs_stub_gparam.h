#pragma once
// The graphics mode bytes that the GS environment and synchronisation
// replacements share: interlace, output mode, field/frame, spare. Only the
// game thread writes them.

#include <array>
#include <cstdint>

namespace ps2_stubs {

inline constexpr uint32_t kGParamInterlace = 0;
inline constexpr uint32_t kGParamOutputMode = 1;
inline constexpr uint32_t kGParamFieldFrame = 2;

std::array<uint8_t, 4>& gsStubGParam();

}  // namespace ps2_stubs
