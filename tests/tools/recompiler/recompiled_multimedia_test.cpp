/*
 * Checks the 128-bit multimedia instructions by running one guest function per table row and
 * comparing both halves of v0. A row supplies full quadwords for a0 and a1 and a doubleword for
 * a2; the test loads them next to a preset v0 and calls the function by name. All rows share one
 * harness, so registers outside those four carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// A quadword as {low doubleword, high doubleword}.
struct Q {
  // Lane 0 is the least significant part of this half, so lane lists read from right to left in
  // the hexadecimal literal.
  uint64_t low;
  uint64_t high;
};

// Halfword lanes 0x7FFF, 0x8000, 0xFFFF, 0x0001, 0x1234, 0x8001, 0x0000, 0x7FFE.
constexpr Q kA{0x0001FFFF80007FFFULL, 0x7FFE000080011234ULL};
// Halfword lanes 0x0001, 0xFFFF, 0xFFFF, 0x7FFF, 0x1111, 0x8000, 0x0000, 0x0003.
constexpr Q kB{0x7FFFFFFFFFFF0001ULL, 0x0003000080001111ULL};
// Bytes 0x00 to 0x0F and 0x10 to 0x1F.
constexpr Q kC{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
constexpr Q kD{0x1716151413121110ULL, 0x1F1E1D1C1B1A1918ULL};
// Halfword lanes 0x0102, 0x0304, ..., 0x0F10.
constexpr Q kP{0x0708050603040102ULL, 0x0F100D0E0B0C090AULL};
// Used for operands a row does not need and for the _zero functions.
constexpr Q kZero{0, 0};
// What v0 holds before each call.
constexpr Q kPreset{0x5555555555555555ULL, 0xAAAABBBBCCCCDDDDULL};

// The expected results were worked out lane by lane from each instruction's
// definition: rs in a0, rt in a1, the shift-amount source in a2.
struct Case {
  const char* function;
  Q a0;
  Q a1;
  // Only 64 bits, since it feeds just the rows that set the shift amount.
  uint64_t a2;
  Q v0;
};

// Lane 0 of kA and kB shows the add forms apart: 0x7FFF + 0x0001 wraps to 0x8000 in mmi_paddh but
// stops at 0x7FFF in mmi_paddsh. mmi_paddw lets a carry cross halfwords, so 0x0001FFFF +
// 0x7FFFFFFF gives 0x8001FFFE where mmi_paddh has 0x8000FFFE. For mmi_qfsrv_mtsab, 0x13 & 15 = 3
// bytes, so the result starts at byte 0x13 of kD and ends with bytes 0x00 to 0x02 of kC;
// mmi_mtsab_mfsa reads the same amount back in bits, 3 x 8 = 0x18. Rows that show part of kPreset
// check that this half is not written.
const Case kCases[] = {
    {"mmi_paddh", kA, kB, 0x0, Q{0x8000FFFE7FFF8000ULL, 0x8001000000012345ULL}},
    {"mmi_psubh", kA, kB, 0x0, Q{0x8002000080017FFEULL, 0x7FFB000000010123ULL}},
    {"mmi_paddsh", kA, kB, 0x0, Q{0x7FFFFFFE80007FFFULL, 0x7FFF000080002345ULL}},
    {"mmi_psllh", kA, kZero, 0x0, Q{0x0008FFF80000FFF8ULL, 0xFFF00000000891A0ULL}},
    {"mmi_psrlh", kA, kZero, 0x0, Q{0x0000000100010000ULL, 0x0000000000010000ULL}},
    {"mmi_psrah", kA, kZero, 0x0, Q{0x0000FFFFFFFF0000ULL, 0x00000000FFFF0000ULL}},
    {"mmi_psraw", kA, kZero, 0x0, Q{0x00001FFFF80007FFULL, 0x07FFE000F8001123ULL}},
    {"mmi_pmaxh", kA, kB, 0x0, Q{0x7FFFFFFFFFFF7FFFULL, 0x7FFE000080011234ULL}},
    {"mmi_pmaxh_zero", kA, kZero, 0x0, Q{0x0001000000007FFFULL, 0x7FFE000000001234ULL}},
    {"mmi_pminh", kA, kB, 0x0, Q{0x0001FFFF80000001ULL, 0x0003000080001111ULL}},
    {"mmi_pcgth", kA, kB, 0x0, Q{0x000000000000FFFFULL, 0xFFFF0000FFFFFFFFULL}},
    {"mmi_pcgth_zero", kA, kZero, 0x0, Q{0xFFFF00000000FFFFULL, 0xFFFF00000000FFFFULL}},
    {"mmi_paddw", kA, kB, 0x0, Q{0x8001FFFE7FFF8000ULL, 0x8001000000012345ULL}},
    {"mmi_psubsh", kA, kB, 0x0, Q{0x8002000080017FFEULL, 0x7FFB000000010123ULL}},
    {"mmi_padduh", kA, kB, 0x0, Q{0x8000FFFFFFFF8000ULL, 0x80010000FFFF2345ULL}},
    {"mmi_pceqh", kA, kB, 0x0, Q{0x0000FFFF00000000ULL, 0x0000FFFF00000000ULL}},
    {"mmi_pextlb", kC, kD, 0x0, Q{0x0313021201110010ULL, 0x0717061605150414ULL}},
    {"mmi_pextlb_zero", kC, kZero, 0x0, Q{0x0003000200010000ULL, 0x0007000600050004ULL}},
    {"mmi_pextub", kC, kD, 0x0, Q{0x0B1B0A1A09190818ULL, 0x0F1F0E1E0D1D0C1CULL}},
    {"mmi_pextub_zero", kC, kZero, 0x0, Q{0x000B000A00090008ULL, 0x000F000E000D000CULL}},
    {"mmi_pextlh", kC, kD, 0x0, Q{0x0302131201001110ULL, 0x0706171605041514ULL}},
    {"mmi_pextlh_zero", kC, kZero, 0x0, Q{0x0000030200000100ULL, 0x0000070600000504ULL}},
    {"mmi_pextlw", kC, kD, 0x0, Q{0x0302010013121110ULL, 0x0706050417161514ULL}},
    {"mmi_ppacb", kC, kD, 0x0, Q{0x1E1C1A1816141210ULL, 0x0E0C0A0806040200ULL}},
    {"mmi_ppacb_zero", kP, kZero, 0x0, Q{0x100E0C0A08060402ULL, 0x0000000000000000ULL}},
    {"mmi_ppach", kC, kD, 0x0, Q{0x1D1C191815141110ULL, 0x0D0C090805040100ULL}},
    {"mmi_ppach_zero", kC, kZero, 0x0, Q{0x0D0C090805040100ULL, 0x0000000000000000ULL}},
    {"mmi_pcpyld", kC, kD, 0x0, Q{0x1716151413121110ULL, 0x0706050403020100ULL}},
    {"mmi_pcpyld_keep", kC, kZero, 0x0, Q{0x5555555555555555ULL, 0x0706050403020100ULL}},
    {"mmi_pcpyud", kC, kD, 0x0, Q{0x0F0E0D0C0B0A0908ULL, 0x1F1E1D1C1B1A1918ULL}},
    {"mmi_pinth", kC, kD, 0x0, Q{0x0B0A131209081110ULL, 0x0F0E17160D0C1514ULL}},
    {"mmi_pnor", kC, kA, 0x0, Q{0xF8F800007CFD8000ULL, 0x8001F2F374F4E4C3ULL}},
    {"mmi_qfsrv_mtsab", kC, kD, 0x13, Q{0x1A19181716151413ULL, 0x0201001F1E1D1C1BULL}},
    {"mmi_qfsrv_zero", kC, kD, 0x0, Q{0x1716151413121110ULL, 0x1F1E1D1C1B1A1918ULL}},
    {"mmi_mtsab_mfsa", kZero, kZero, 0x13, Q{0x0000000000000018ULL, 0xAAAABBBBCCCCDDDDULL}},
    {"mmi_mtsa_mfsa", kZero, kZero, 0x1FF, Q{0x000000000000007FULL, 0xAAAABBBBCCCCDDDDULL}},
    {"mmi_pmtlo_pmflo", kC, kZero, 0x0, Q{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL}},
    {"mmi_pmthi_pmfhi", kD, kZero, 0x0, Q{0x1716151413121110ULL, 0x1F1E1D1C1B1A1918ULL}},
    {"mmi_mult1_madd1", Q{0x7FFFFFFF, 0}, Q{2, 0}, 0x0, Q{0xFFFFFFFFFFFFFFFCULL, 0xAAAABBBBCCCCDDDDULL}},
    {"mmi_pmaddh", kA, kB, 0x0, Q{0x000000020000FFFEULL, 0x00000000026D52E8ULL}},
};

// Writes both halves, so nothing of the register's earlier value remains.
void load(GuestQuadword& reg, const Q& value) {
  reg.u64[0] = value.low;
  reg.u64[1] = value.high;
}

TEST(RecompiledMultimedia, EveryLaneMatchesTheInstructionDefinition) {
  GuestProgramHarness harness(GUEST_ELF);
  for (const Case& entry : kCases) {
    R5900Context& ctx = harness.context();
    // v0 is preset again for each row; otherwise a half that the instruction leaves alone would
    // hold the previous row's result.
    load(ctx.r[2], kPreset);
    load(ctx.r[4], entry.a0);
    load(ctx.r[5], entry.a1);
    // The upper half of a2 is not loaded.
    ctx.r[6].u64[0] = entry.a2;
    harness.call(harness.symbolAddress(entry.function));
    // The halves are compared separately so that a failure names the one that is wrong.
    EXPECT_EQ(ctx.r[2].u64[0], entry.v0.low) << entry.function << " (low doubleword)";
    EXPECT_EQ(ctx.r[2].u64[1], entry.v0.high) << entry.function << " (high doubleword)";
  }
}

}  // namespace
