#pragma once
// The names the GS tab and the GS dump give to history kinds, primitive
// types, GIF tag formats and GS registers, and the TEST register's fields.

#include <cstdint>

const char* gsHistoryKindName(uint8_t kind);
const char* gsPrimitiveName(uint8_t type);
const char* gifFlgName(uint8_t flg);
// "?" for an address that names no GS register.
const char* gsRegisterName(uint8_t address);

struct GsTestFields {
    uint64_t ate;
    uint64_t atst;
    uint64_t aref;
    uint64_t afail;
    uint64_t date;
    uint64_t datm;
    uint64_t zte;
    uint64_t ztst;
};
GsTestFields decodeGsTest(uint64_t test);

// 2 to the power of a TEX0 size exponent.
inline uint32_t gsTextureSize(uint8_t exponent) { return exponent < 32 ? 1u << exponent : 0u; }
