#pragma once

#include "tools/recompiler/code_emitter.h"
#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"

namespace recompiler {

// Walks one function's instructions in address order, pairs every branch or
// jump with its delay slot, classifies targets and drives the emitter.
void walkFunction(const ProgramImage& image, const ProgramAnalysis& analysis, const GuestFunctionPlan& function,
                  CodeEmitter& emitter);

}  // namespace recompiler
