// IOP code as a module from the disc brings it: the input is placed at
// 0x1000 and interpreted for a bounded number of instructions, its loads
// and stores reaching any address.
#include "iop/iop_interpreter.h"
#include "iop/iop_memory.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kBase = 0x1000;
  constexpr int kInstructionLimit = 4096;
  zuno::iop::IopMemory memory;
  if (!memory.writeBlock(kBase, data, size)) return 0;
  zuno::iop::IopInterpreter interpreter(memory);
  zuno::iop::IopCpuState cpu;
  cpu.pc = kBase;
  cpu.gpr[29] = 0x1F0000;
  for (int i = 0; i < kInstructionLimit && interpreter.step(cpu); ++i) {
  }
  return 0;
}
