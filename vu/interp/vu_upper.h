#pragma once
// The upper half of a pair, as pieces the single-step executor, the
// interpreter and the JIT's callbacks share.

#include <cstdint>

#include "vu/interp/vu_float.h"

class VuCore;

// The cleaned operands of an upper instruction as the unit's registers hold
// them now; OPMULA and OPMSUB pair the lanes crosswise, with 0 in w.
VuArithmeticOperands vuUpperOperands(const VuCore& core, const VuUpperInfo& row, uint32_t word, bool exact);

struct VuUpperOutcome {
    VuVector value;      // every lane; the destination mask says which are written
    uint32_t mac;
    uint32_t zsuo;       // status Z S U O
    uint32_t sticky;     // multiply-stage bits, for the sticky status only
    bool setsFlags;      // an arithmetic instruction in the exact mode
};

// The exact flags of an arithmetic result computed from these operands, with
// the lanes the rules replace cleaned or recomputed: for a result the caller
// computed itself.
VuUpperOutcome vuExactUpperOutcome(const VuUpperInfo& row, uint32_t word, const VuArithmeticOperands& operands,
                                   const VuVector& result);

// What an upper instruction other than NOP and CLIP computes: in the exact
// mode with its flags and the result cleaned, in the fast mode with only
// exponent-255 lanes replaced and no flags.
VuUpperOutcome vuComputeUpper(const VuCore& core, const VuUpperInfo& row, uint32_t word, bool exact);
