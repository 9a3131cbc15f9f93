#pragma once

#include <cstdint>

#include "gs/gs_texture_decode.h"

// The decoders of the formats textures use most, with AVX2: each writes
// exactly the texels the per-texel loop writes for the same rows. The indexed
// ones need the job's palette.
void decodeCt32Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);
void decodeZ24Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);
void decodeCt24Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);
void decodeT8Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);
void decodeT4Rows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);
