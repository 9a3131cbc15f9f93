/*
 * Decodes one display read circuit from the raw register values into a buffer address, an offset
 * and a size. The size is always between 64 x 64 and 640 x 512, whatever the registers hold.
 */
#include "gs/gs_display_circuit.h"

#include <algorithm>

#include "gs/gs_fields.h"

GSDisplayCircuit gsDisplayCircuit(const GSDisplayState& display, uint32_t index) {
  const uint64_t dispfb = index == 0 ? display.dispfb1 : display.dispfb2;
  const uint64_t registers = index == 0 ? display.display1 : display.display2;
  GSDisplayCircuit circuit;
  circuit.fbp = static_cast<uint32_t>(gsField(dispfb, 0, 9));
  circuit.fbw = static_cast<uint32_t>(gsField(dispfb, 9, 6));
  circuit.psm = static_cast<uint8_t>(gsField(dispfb, 15, 5));
  circuit.dbx = static_cast<uint32_t>(gsField(dispfb, 32, 11));
  circuit.dby = static_cast<uint32_t>(gsField(dispfb, 43, 11));
  const uint32_t magh = static_cast<uint32_t>(gsField(registers, 23, 4));
  const uint32_t dw = static_cast<uint32_t>(gsField(registers, 32, 12));
  const uint32_t dh = static_cast<uint32_t>(gsField(registers, 44, 11));
  // The register counts magnified units: dw 2559 with magh 3 gives 2560 / 4 = 640 pixels.
  circuit.width = (dw + 1) / (magh + 1);
  circuit.height = dh + 1;
  if (circuit.width < 64 || circuit.height < 64) {
    circuit.width = 640;
    circuit.height = 448;
  }
  circuit.width = std::min(circuit.width, kGSDisplayMaxWidth);
  circuit.height = std::min(circuit.height, kGSDisplayMaxHeight);
  const bool enableBit = gsField(display.pmode, index == 0 ? 0 : 1, 1) != 0;
  // Tests the raw fields, since the width and height have already been replaced by the default
  // size when the registers are zero.
  circuit.enabled = enableBit && (circuit.fbw != 0 || dw != 0 || dh != 0 || magh != 0);
  return circuit;
}
