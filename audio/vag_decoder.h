#pragma once
// "VAGp" sound file images (the game's 4-bit ADPCM format) decoded to 16-bit
// mono PCM for clips played on the host.

#include <cstdint>
#include <vector>

// False for a null image, fewer than 48 bytes or a wrong magic, leaving the
// outputs untouched; otherwise replaces samples and sets rate (0 in the header
// reads 44100). Decoding stops at the last whole block inside the image.
bool decodeVag(const uint8_t* image, uint32_t size, std::vector<int16_t>& samples, int32_t& rate);
