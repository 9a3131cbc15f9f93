#pragma once
// The GIFtag walk of DIRECT data and of XGKICK chains: how much data a tag
// carries, how much of a cut IMAGE transfer is still owed, and the tag that
// carries its continuation.

#include <cstdint>

// Bytes of data after the tag whose low 64 bits are given: PACKED NLOOP x
// NREG quadwords (NREG 0 counts 16), REGLIST NLOOP x NREG words of 8 bytes
// padded to a whole quadword, IMAGE NLOOP quadwords.
uint64_t gifTagDataBytes(uint64_t tag);

// Quadwords an IMAGE tag in the packet still needs beyond its end; 0 when
// the packet ends on a whole transfer or on a cut PACKED or REGLIST one.
uint32_t missingImageQuadwords(const uint8_t* packet, uint32_t size);

// Low 64 bits of an IMAGE GIFtag of `quadwords` quadwords.
uint64_t imageGifTag(uint32_t quadwords, bool endOfPacket);
