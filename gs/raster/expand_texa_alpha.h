#pragma once

#include <cstdint>

#include "gs/gs_records.h"

// Alpha of a 24-bit or 16-bit colour expanded to RGBA8 under TEXA: bit 31 of a
// 16-bit colour picks TA1, otherwise TA0, or 0 for black when AEM is set.
inline uint32_t expandTexaAlpha(const GSTexa& texa, uint8_t cpsm, uint32_t colour) {
  const bool is16 = cpsm == 0x02 || cpsm == 0x0A;
  if (cpsm != 0x01 && !is16) {
    return colour;
  }
  const uint32_t rgb = colour & 0x00FFFFFFu;
  if (is16 && (colour & 0x80000000u) != 0) {
    return rgb | (uint32_t{texa.ta1} << 24);
  }
  if (texa.aem != 0 && rgb == 0) {
    return rgb;
  }
  return rgb | (uint32_t{texa.ta0} << 24);
}
