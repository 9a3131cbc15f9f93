#pragma once
// Runs one program case on two engines from identical states, to its end in
// slices of each compared budget (one run for the whole program; 4096
// cycles, the least compiled code starts with, and slices just past it),
// and names what the two left different.

#include <memory>
#include <span>
#include <string>

#include "tests/vu/vu_random_program.h"
#include "tests/vu/vu_run_rig.h"

struct VuEngine {
    const char* name;
    VuEnginePolicy policy;
};

inline constexpr VuEngine kVuExactInterpreter{"exact interpreter", {VuFlagMode::Exact, false}};
inline constexpr VuEngine kVuExactJit{"JIT with exact flags", {VuFlagMode::Exact, true}};
inline constexpr VuEngine kVuFastInterpreter{"fast interpreter", {VuFlagMode::Fast, false}};
inline constexpr VuEngine kVuFastJit{"JIT without flags", {VuFlagMode::Fast, true}};

inline constexpr uint32_t kVuComparedBudgets[] = {0x100000, 4096, 4103, 5000};

std::unique_ptr<VuRunRig> vuRunCase(const VuProgramCase& c, const VuEngine& engine, uint32_t budget);

// Empty when the two units, their data memories and their GIF output agree;
// else one line per difference.
std::string vuStateDifference(VuRunRig& expected, VuRunRig& actual);

// Empty when `compiled` leaves every budget's run as `reference` does and
// compiled something; else the case, the engines, the budget and the
// differences of the first budget that differs.
std::string vuEngineDifference(const VuProgramCase& c, const VuEngine& reference, const VuEngine& compiled,
                               std::span<const uint32_t> budgets = kVuComparedBudgets);

// The random program of the seed against both interpreter variants that can
// run it: the exact pair always, the pair without flags when it reads none;
// a difference comes with the program's listing.
std::string vuRandomProgramDifference(uint32_t seed, uint32_t unit, bool readsFlags);
