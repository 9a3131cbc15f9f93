// The IOP code translator.
//
// A block is at most 24 translatable instructions, or fewer ending in a
// supported branch with its delay slot. Every instruction reads its operands
// from the IopCpuState and stores its result back, preceded by a budget check
// that leaves before the instruction when the budget is spent, so the cycles
// counted are exactly the instructions run. What the block cannot do itself
// (an unaligned or beyond-RAM access, a store into a page holding translated
// code, an untranslatable delay slot) leaves through a side exit that
// restores the state the interpreter would have at that instruction,
// including a pending load or branch, and hands it the instruction.
//
// Blocks sit in a direct-mapped cache by pc and chain through the dispatch
// loop at the buffer start until the budget is spent, a block is missing or
// the interpreter must step. The cache is valid for one code generation of
// IopMemory: a store into a page a block covers raises it, and the next run
// empties the cache. x86-64 needs no instruction-cache flush after writing.

#include "iop/iop_jit.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "iop/iop_jit_block.h"

namespace zuno::iop {
namespace {

using namespace iop_jit_register;
using enum HostRegister;

// Room for the largest block, so a block never runs out of buffer.
constexpr size_t kBlockReserve = 0x4000;
constexpr uint32_t kCacheIndexMask = kIopJitCacheSlots - 1;

HostAddress contextField(size_t offset) { return {kContext, static_cast<int32_t>(offset)}; }

// Where the dispatcher's jumps sit, for patching once their targets exist.
struct DispatcherStubs {
  size_t toDispatch;
  size_t toBudgetExit;
  size_t toInterpretExit;
};
struct DispatchLoop {
  size_t start;
  size_t budgetSpent;
  size_t notInRam;
  size_t otherPc;
  size_t staleBlock;
};
struct DispatcherExits {
  size_t noBlock;
  size_t interpret;
  size_t budgetUsed;
};

// Five-byte jumps padded to eight: they sit at kIopJitDispatchStub,
// kIopJitBudgetExitStub and kIopJitInterpretStub.
DispatcherStubs writeStubs(IopJitEmitter& emitter) {
  DispatcherStubs stubs{};
  for (size_t* stub : {&stubs.toDispatch, &stubs.toBudgetExit, &stubs.toInterpretExit}) {
    *stub = emitter.jump();
    emitter.alignTo(8);
  }
  return stubs;
}

// Called with (state, context, budget): keeps the host's callee-saved
// registers and the initial budget on the stack and loads the register
// contract.
void writeEntry(IopJitEmitter& emitter) {
  for (const HostRegister saved : {rbx, rbp, r12, r13, r14, r15, rdx}) emitter.push(saved);
  emitter.move64(kState, rdi);
  emitter.move64(kContext, rsi);
  emitter.move(kBudget, rdx);
  emitter.load64(kRam, contextField(offsetof(IopJitContext, ram)));
  emitter.load64(kShadow, contextField(offsetof(IopJitContext, writtenShadow)));
  emitter.load64(kCodePages, contextField(offsetof(IopJitContext, codePageBits)));
  emitter.storeImmediate(contextField(offsetof(IopJitContext, exitCode)), 0);
}

// Budget left, pc in RAM and word-aligned, and a block of this generation in
// pc's slot: jump to it.
DispatchLoop writeDispatchLoop(IopJitEmitter& emitter) {
  DispatchLoop loop{};
  loop.start = emitter.cursor();
  emitter.aluImmediate(HostAlu::compare, kBudget, 0);
  loop.budgetSpent = emitter.jumpIf(HostCondition::lessOrEqual);
  emitter.load(rax, {kState, static_cast<int32_t>(offsetof(IopCpuState, pc))});
  emitter.testImmediate(rax, (kIopPhysicalMask & ~(kIopRamSize - 1)) | 3);
  loop.notInRam = emitter.jumpIf(HostCondition::notEqual);
  emitter.load64(rsi, contextField(offsetof(IopJitContext, blockCache)));
  emitter.move(rcx, rax);
  emitter.shift(HostShift::rightLogical, rcx, 2);
  emitter.aluImmediate(HostAlu::bitAnd, rcx, static_cast<int32_t>(kCacheIndexMask));
  static_assert(sizeof(IopJitBlockEntry) == 16);
  emitter.shift(HostShift::left, rcx, 4);
  emitter.alu(HostAlu::compare, HostAddress(rsi, rcx, 1, offsetof(IopJitBlockEntry, pc)), rax);
  loop.otherPc = emitter.jumpIf(HostCondition::notEqual);
  emitter.load(rdx, contextField(offsetof(IopJitContext, cacheGeneration)));
  emitter.alu(HostAlu::compare, HostAddress(rsi, rcx, 1, offsetof(IopJitBlockEntry, cacheGeneration)), rdx);
  loop.staleBlock = emitter.jumpIf(HostCondition::notEqual);
  emitter.jumpIndirect(HostAddress(rsi, rcx, 1, offsetof(IopJitBlockEntry, code)));
  return loop;
}

// Each exit sets its code, then all restore the host's registers and answer
// the cycles used: the initial budget less what is left.
DispatcherExits writeExits(IopJitEmitter& emitter) {
  const auto setExitCode = [&](IopJitExit code) {
    emitter.storeImmediate(contextField(offsetof(IopJitContext, exitCode)), static_cast<uint32_t>(code));
  };
  DispatcherExits exits{};
  exits.noBlock = emitter.cursor();
  setExitCode(IopJitExit::noBlock);
  const size_t noBlockDone = emitter.jump();
  exits.interpret = emitter.cursor();
  setExitCode(IopJitExit::interpret);
  const size_t interpretDone = emitter.jump();
  exits.budgetUsed = emitter.cursor();
  setExitCode(IopJitExit::budgetUsed);
  emitter.patch(noBlockDone, emitter.cursor());
  emitter.patch(interpretDone, emitter.cursor());
  emitter.pop(rax);
  emitter.alu(HostAlu::subtract, rax, kBudget);
  for (const HostRegister saved : {r15, r14, r13, r12, rbp, rbx}) emitter.pop(saved);
  emitter.returnToCaller();
  return exits;
}

}  // namespace

IopJit::IopJit(IopMemory& memoryRef) : memory(&memoryRef) {
  context.blockCache = blockCache.data();
  if (std::getenv("ZUNO_DISABLE_IOP_JIT") != nullptr) return;
  codeBuffer = platform::ExecutableMemory::allocate(kIopJitBufferSize);
  if (!codeBuffer) return;
  isEnabled = true;
  writeDispatcher();
  reset();
}

bool IopJit::canStartBlock(uint32_t pc) const { return canStartIopBlock(memory->ram(), pc); }

void IopJit::writeDispatcher() {
  IopJitEmitter emitter(codeBuffer.writable(), codeBuffer.size(), 0);
  const DispatcherStubs stubs = writeStubs(emitter);
  const size_t entry = emitter.cursor();
  writeEntry(emitter);
  const DispatchLoop loop = writeDispatchLoop(emitter);
  const DispatcherExits exits = writeExits(emitter);
  emitter.patch(stubs.toDispatch, loop.start);
  emitter.patch(stubs.toBudgetExit, exits.budgetUsed);
  emitter.patch(stubs.toInterpretExit, exits.interpret);
  emitter.patch(loop.budgetSpent, exits.budgetUsed);
  emitter.patch(loop.notInRam, exits.interpret);
  emitter.patch(loop.otherPc, exits.noBlock);
  emitter.patch(loop.staleBlock, exits.noBlock);
  emitter.alignTo(16);
  codeStart = emitter.cursor();
  dispatcherEntry = reinterpret_cast<Entry>(const_cast<uint8_t*>(codeBuffer.executable() + entry));
}

IopJitRun IopJit::run(IopCpuState& cpu, uint32_t budget) {
  if (!isEnabled || budget == 0) return {};
  adoptMemoryGeneration();
  // The generated code counts the budget down as a signed number.
  const uint32_t limited = std::min<uint32_t>(budget, std::numeric_limits<int32_t>::max());
  const uint32_t cycles = dispatcherEntry(&cpu, &context, limited);
  return {cycles, static_cast<IopJitExit>(context.exitCode)};
}

bool IopJit::compileBlock(uint32_t pc) {
  if (!isEnabled || (pc & 3) != 0 || (pc & kIopPhysicalMask) > kIopRamSize - 4 || !canStartBlock(pc)) return false;
  adoptMemoryGeneration();
  if (codeBuffer.size() - codeCursor < kBlockReserve) flush();
  IopJitEmitter emitter(codeBuffer.writable(), codeBuffer.size(), codeCursor);
  emitter.alignTo(16);
  const size_t start = emitter.cursor();
  const uint32_t end = translateIopBlock(emitter, memory->ram(), pc);
  if (emitter.overflowed()) {
    flush();
    return false;
  }
  codeCursor = emitter.cursor();
  memory->markCodeRange(pc & kIopPhysicalMask, end);
  memoryGeneration = memory->codeGeneration();
  blockCache[pc >> 2 & kCacheIndexMask] = {pc, context.cacheGeneration, codeBuffer.executable() + start};
  return true;
}

void IopJit::reset() {
  context.ram = memory->ram();
  context.writtenShadow = memory->writtenShadow();
  context.codePageBits = memory->codePageBits();
  memoryGeneration = memory->codeGeneration();
  flush();
}

void IopJit::flush() {
  codeCursor = codeStart;
  emptyCache();
}

void IopJit::adoptMemoryGeneration() {
  if (memory->codeGeneration() == memoryGeneration) return;
  memoryGeneration = memory->codeGeneration();
  emptyCache();
}

void IopJit::emptyCache() {
  blockCache.fill(IopJitBlockEntry{});
  if (++context.cacheGeneration == 0) context.cacheGeneration = 1;
}

}  // namespace zuno::iop
