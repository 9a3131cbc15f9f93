#pragma once
// The GIFtag walk of DIRECT data: how much of a cut IMAGE transfer is still
// owed, and the tag that carries its continuation.

#include <cstdint>

// Quadwords an IMAGE tag in the packet still needs beyond its end; 0 when
// the packet ends on a whole transfer or on a cut PACKED or REGLIST one.
uint32_t missingImageQuadwords(const uint8_t* packet, uint32_t size);

// Low 64 bits of an IMAGE GIFtag of `quadwords` quadwords.
uint64_t imageGifTag(uint32_t quadwords, bool endOfPacket);
