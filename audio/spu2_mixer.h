#pragma once
// The mixer's output stage.

#include <cstdint>

// A frame sum of both cores (full scale 65536) as a 16-bit sample, bent
// smoothly above 0.85 of full scale instead of clipping hard.
int16_t softClipToSample(float sum);
