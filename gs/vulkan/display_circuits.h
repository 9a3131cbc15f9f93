#pragma once
// How the display shows its two read circuits: one alone, both merged, or
// nothing, decided the same way for every display path; and the key that
// names a displayed picture for the display caches.

#include <cstdint>

#include "gs/gs_display_circuit.h"
#include "gs/gs_raster_backend.h"

enum class DisplayLayout : uint8_t { Nothing, Single, Merge };

struct DisplayPlan {
  GSDisplayCircuit circuits[2];
  DisplayLayout layout = DisplayLayout::Nothing;
  uint32_t single = 0;          // the circuit shown alone
  bool allowPreferred = false;  // a texture drawn over the whole buffer may stand for it
  bool slbg = false;            // circuit 1 over the background colour only
  bool mmod = false;            // circuit 1 weighted by ALP, else by its own alpha
  uint8_t alp = 0;
  uint32_t bgcolor = 0;  // R | G << 8 | B << 16
};

DisplayPlan planDisplay(const GSDisplayState& display);

// The buffer a circuit shows: its own, or the preferred source drawn over
// the whole of it, which is read from its origin.
struct DisplaySource {
  uint32_t page = 0;
  uint32_t fbw = 0;
  uint32_t psm = 0;
  uint32_t dbx = 0;
  uint32_t dby = 0;
  uint32_t sourceFbp = 0;  // the FBP the picture is taken from
  bool preferred = false;
};
// preferred may be null when the circuit's mode does not allow it.
DisplaySource displaySourceOf(const GSDisplayCircuit& circuit, const GSPreferredSource* preferred);

// Where a circuit lies in a target's upscaled image.
struct SourceRect {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};
SourceRect circuitSourceRect(uint32_t dbx, uint32_t dby, uint32_t width, uint32_t height, uint32_t imageWidth,
                             uint32_t imageHeight, uint32_t scaleX, uint32_t scaleY);
// Two circuits of one buffer and size whose first rows differ by at most one
// (with SLBG clear they show the same picture).
bool showSamePicture(const GSDisplayCircuit& a, const GSDisplayCircuit& b);

// A displayed picture's identity, compared field by field. The memory words
// stand in for the sources when the picture is read from GS memory.
struct DisplayKey {
  uint64_t memorySequence = 0;
  uint64_t memoryGeneration = 0;
  uint64_t firstContent = 0;
  uint64_t firstInvalidated = 0;
  uint64_t secondContent = 0;
  uint64_t secondInvalidated = 0;
  uint32_t scaleY = 0;
  uint32_t scaleX = 0;
  uint32_t msaaSamples = 0;
  uint8_t mipmapsEnabled = 0;
  uint32_t anisotropy = 0;
  uint64_t packGeneration = 0;
  uint8_t guidesEnabled = 0;
  uint64_t pmode = 0;
  uint64_t dispfb1 = 0;
  uint64_t dispfb2 = 0;
  uint64_t display1 = 0;
  uint64_t display2 = 0;
  uint64_t bgcolor = 0;
  GSPreferredSource preferred;
  GSFrame frames[2];

  bool operator==(const DisplayKey& other) const;
};
