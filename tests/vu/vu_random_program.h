#pragma once
// Random valid micro programs for comparing the engines: a bounded loop over
// a body of random pairs (every upper form, loads and stores, forward
// branches, JR, FDIV and EFU, the EFU forms compiled code leaves to the
// interpreter, CLIP, XGKICK of a well-formed packet, flag reads when asked),
// with integer loads, integer writes and branches on the same registers
// weighted up and often close together, and the state a run starts from.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vu/vu_micro_encoder.h"
#include "vu/vu_core.h"

// A program and the state it starts from.
struct VuProgramCase {
    std::string name;
    VuMicroProgram program;
    uint32_t unit = 1;
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;  // tpc once the program has ended
    VuVector vf[32]{};
    std::vector<uint8_t> data;  // data memory, empty for zeros
    std::string listing;        // the program's text, a pair or a label a line
};

// The same seed, unit and flag choice always give the same program. VU0's
// programs leave out what only VU1 has (EFU, MFP, XGKICK).
VuProgramCase vuRandomProgram(uint32_t seed, uint32_t unit, bool readsFlags);
