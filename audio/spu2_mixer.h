#pragma once
// Pieces of the mixer that stand on their own: the interpolation weights and
// the output soft clip.

#include <array>
#include <cstdint>

// Row r holds the Gaussian weights of the positions -1, 0, 1 and 2 around
// r / 256; built once per process.
using GaussianTable = std::array<std::array<float, 4>, 256>;
const GaussianTable& gaussianTable();

// A frame sum of both cores (full scale 65536) as a 16-bit sample, bent
// smoothly above 0.85 of full scale instead of clipping hard.
int16_t softClipToSample(float sum);
