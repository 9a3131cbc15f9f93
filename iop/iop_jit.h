#pragma once
// The IOP code translator: straight runs of R3000A code become x86-64 blocks
// that give the interpreter's results and cycle counts and hand everything
// else back to it at an exact instruction boundary.

#include <array>
#include <cstddef>
#include <cstdint>

#include "iop/iop_cpu_state.h"
#include "iop/iop_memory.h"
#include "platform/platform.h"

namespace zuno::iop {

inline constexpr uint32_t kIopJitEmptySlot = 0xFFFFFFFF;
inline constexpr size_t kIopJitCacheSlots = 8192;
inline constexpr size_t kIopJitBufferSize = 0x400000;

struct IopJitBlockEntry {
  uint32_t pc = kIopJitEmptySlot;
  uint32_t cacheGeneration = 0;
  const uint8_t* code = nullptr;
};

// What the generated code is handed besides the processor state.
struct IopJitContext {
  uint8_t* ram = nullptr;
  uint8_t* writtenShadow = nullptr;
  const uint64_t* codePageBits = nullptr;
  IopJitBlockEntry* blockCache = nullptr;
  uint32_t cacheGeneration = 1;  // never 0
  uint32_t exitCode = 0;
};

enum class IopJitExit : uint32_t {
  budgetUsed = 0,
  noBlock = 1,    // nothing translated at pc: translate a block there
  interpret = 2,  // the next instruction is the interpreter's
};

struct IopJitRun {
  uint32_t cycles = 0;
  IopJitExit exit = IopJitExit::interpret;
};

class IopJit {
 public:
  // Off for the whole run when ZUNO_DISABLE_IOP_JIT exists (any value) or the
  // code buffer cannot be had.
  explicit IopJit(IopMemory& memory);
  IopJit(const IopJit&) = delete;
  IopJit& operator=(const IopJit&) = delete;

  bool enabled() const { return isEnabled; }
  // Runs translated code from the state's pc for at most budget cycles, one
  // per instruction. The state must have no load or branch pending.
  IopJitRun run(IopCpuState& cpu, uint32_t budget);
  // False when no block may start at pc; nothing is remembered of a refusal.
  bool compileBlock(uint32_t pc);
  // After a reset or a state load of the memory: new pointers, no code.
  void reset();
  void flush();

  // The instruction at pc is translatable or a supported branch, and not an
  // import stub.
  bool canStartBlock(uint32_t pc) const;

 private:
  using Entry = uint32_t (*)(IopCpuState* cpu, IopJitContext* context, uint32_t budget);

  void adoptMemoryGeneration();
  void emptyCache();
  void writeDispatcher();

  IopMemory* memory;
  bool isEnabled = false;
  platform::ExecutableMemory codeBuffer;
  size_t codeCursor = 0;
  size_t codeStart = 0;
  uint64_t memoryGeneration = 0;
  IopJitContext context;
  std::array<IopJitBlockEntry, kIopJitCacheSlots> blockCache{};
  Entry dispatcherEntry = nullptr;
};

}  // namespace zuno::iop
