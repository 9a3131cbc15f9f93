/*
 * Translates numeric GS codes into names and splits the TEST register into its fields. Dense codes
 * index small arrays directly, while register addresses, which have gaps, are searched in a list
 * of pairs. The functions keep no state and return pointers to static text, which callers must not
 * free.
 */
#include "debugger/gs_names.h"

#include "debugger/name_table.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<uint8_t, const char*>, 42> kRegisterNames = {{
    {0x00, "PRIM"},       {0x01, "RGBAQ"},     {0x02, "ST"},         {0x03, "UV"},
    {0x04, "XYZF2"},      {0x05, "XYZ2"},      {0x06, "TEX0_1"},     {0x07, "TEX0_2"},
    {0x08, "CLAMP_1"},    {0x09, "CLAMP_2"},   {0x0C, "XYZF3"},      {0x0D, "XYZ3"},
    {0x14, "TEX1_1"},     {0x15, "TEX1_2"},    {0x16, "TEX2_1"},     {0x17, "TEX2_2"},
    {0x18, "XYOFFSET_1"}, {0x19, "XYOFFSET_2"}, {0x1A, "PRMODECONT"}, {0x1B, "PRMODE"},
    {0x1C, "TEXCLUT"},    {0x3B, "TEXA"},      {0x40, "SCISSOR_1"},  {0x41, "SCISSOR_2"},
    {0x42, "ALPHA_1"},    {0x43, "ALPHA_2"},   {0x47, "TEST_1"},     {0x48, "TEST_2"},
    {0x4A, "FBA_1"},      {0x4B, "FBA_2"},     {0x4C, "FRAME_1"},    {0x4D, "FRAME_2"},
    {0x4E, "ZBUF_1"},     {0x4F, "ZBUF_2"},    {0x50, "BITBLTBUF"},  {0x51, "TRXPOS"},
    {0x52, "TRXREG"},     {0x53, "TRXDIR"},    {0x54, "HWREG"},      {0x60, "SIGNAL"},
    {0x61, "FINISH"},     {0x62, "LABEL"},
}};

}  // namespace

// The order must match the values of GSHistoryKind, which the history table casts to uint8_t and
// passes in.
const char* gsHistoryKindName(uint8_t kind) {
    static constexpr std::array<const char*, 5> names = {"GIF", "REG", "DRAW", "XFER", "PRESENT"};
    return nameOrQuestion(names, kind);
}

// Seven names cover types 0 to 6; 7, the last value a three-bit field can hold, falls outside the
// table.
const char* gsPrimitiveName(uint8_t type) {
    static constexpr std::array<const char*, 7> names = {"POINT",     "LINE",    "LINE_STRIP", "TRI",
                                                         "TRI_STRIP", "TRI_FAN", "SPRITE"};
    return nameOrQuestion(names, type);
}

const char* gifFlgName(uint8_t flg) {
    static constexpr std::array<const char*, 4> names = {"PACKED", "REGLIST", "IMAGE", "DISABLED"};
    return nameOrQuestion(names, flg);
}

const char* gsRegisterName(uint8_t address) {
    for (const auto& [registerAddress, name] : kRegisterNames) {
        if (registerAddress == address) return name;
    }
    return "?";
}

// Each field is shifted down and masked to its width. 0x5080B gives ATE=1, ATST=5, AREF=0x80,
// AFAIL=0, DATE=0, DATM=0, ZTE=1 and ZTST=2.
GsTestFields decodeGsTest(uint64_t test) {
    return {test & 1, (test >> 1) & 7, (test >> 4) & 0xFF, (test >> 12) & 3,
            (test >> 14) & 1, (test >> 15) & 1, (test >> 16) & 1, (test >> 17) & 3};
}
