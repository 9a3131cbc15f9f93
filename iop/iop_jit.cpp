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
#include <utility>

#include "iop/iop_jit_block.h"
#include "iop/iop_jit_decode.h"

namespace zuno::iop {
namespace {

using namespace iop_jit_register;
using enum HostRegister;

// Room for the largest block, so a block never runs out of buffer.
constexpr size_t kBlockReserve = 0x4000;
constexpr uint32_t kCacheIndexMask = kIopJitCacheSlots - 1;

HostAddress contextField(size_t offset) { return {kContext, static_cast<int32_t>(offset)}; }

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

bool IopJit::canTranslate(uint32_t word) {
  const IopJitForm form = decodeIopJitInstruction(word).form;
  return form != IopJitForm::none && !isIopJitBranchForm(form);
}

bool IopJit::isSupportedBranch(uint32_t word) { return isIopJitBranchForm(decodeIopJitInstruction(word).form); }

bool IopJit::canStartBlock(uint32_t pc) const { return canStartIopBlock(memory->ram(), pc); }

// The entry saves the host's callee-saved registers, loads the register
// contract and keeps the initial budget on the stack for the result.
void IopJit::writeDispatcher() {
  IopJitEmitter emitter(codeBuffer.writable(), codeBuffer.size(), 0);
  const size_t dispatchStub = emitter.jump();
  emitter.alignTo(8);
  const size_t budgetStub = emitter.jump();
  emitter.alignTo(8);
  const size_t interpretStub = emitter.jump();
  emitter.alignTo(8);

  const size_t entry = emitter.cursor();
  for (const HostRegister saved : {rbx, rbp, r12, r13, r14, r15, rdx}) emitter.push(saved);
  emitter.move64(kState, rdi);
  emitter.move64(kContext, rsi);
  emitter.move(kBudget, rdx);
  emitter.load64(kRam, contextField(offsetof(IopJitContext, ram)));
  emitter.load64(kShadow, contextField(offsetof(IopJitContext, writtenShadow)));
  emitter.load64(kCodePages, contextField(offsetof(IopJitContext, codePageBits)));
  emitter.storeImmediate(contextField(offsetof(IopJitContext, exitCode)), 0);

  const size_t dispatchLoop = emitter.cursor();
  emitter.aluImmediate(HostAlu::compare, kBudget, 0);
  const size_t budgetSpent = emitter.jumpIf(HostCondition::lessOrEqual);
  emitter.load(rax, {kState, static_cast<int32_t>(offsetof(IopCpuState, pc))});
  emitter.testImmediate(rax, (kIopPhysicalMask & ~(kIopRamSize - 1)) | 3);
  const size_t notInRam = emitter.jumpIf(HostCondition::notEqual);
  emitter.load64(rsi, contextField(offsetof(IopJitContext, blockCache)));
  emitter.move(rcx, rax);
  emitter.shift(HostShift::rightLogical, rcx, 2);
  emitter.aluImmediate(HostAlu::bitAnd, rcx, static_cast<int32_t>(kCacheIndexMask));
  emitter.shift(HostShift::left, rcx, 4);
  static_assert(sizeof(IopJitBlockEntry) == 16);
  emitter.alu(HostAlu::compare, HostAddress(rsi, rcx, 1, offsetof(IopJitBlockEntry, pc)), rax);
  const size_t otherPc = emitter.jumpIf(HostCondition::notEqual);
  emitter.load(rdx, contextField(offsetof(IopJitContext, cacheGeneration)));
  emitter.alu(HostAlu::compare, HostAddress(rsi, rcx, 1, offsetof(IopJitBlockEntry, cacheGeneration)), rdx);
  const size_t staleBlock = emitter.jumpIf(HostCondition::notEqual);
  emitter.jumpIndirect(HostAddress(rsi, rcx, 1, offsetof(IopJitBlockEntry, code)));

  const auto exitWith = [&](IopJitExit code) {
    const size_t start = emitter.cursor();
    emitter.storeImmediate(contextField(offsetof(IopJitContext, exitCode)), static_cast<uint32_t>(code));
    return std::pair{start, emitter.jump()};
  };
  const auto [noBlockExit, noBlockDone] = exitWith(IopJitExit::noBlock);
  const auto [interpretExit, interpretDone] = exitWith(IopJitExit::interpret);
  const size_t budgetExit = emitter.cursor();
  emitter.storeImmediate(contextField(offsetof(IopJitContext, exitCode)), 0);
  const size_t leave = emitter.cursor();
  emitter.pop(rax);
  emitter.alu(HostAlu::subtract, rax, kBudget);
  for (const HostRegister saved : {r15, r14, r13, r12, rbp, rbx}) emitter.pop(saved);
  emitter.returnToCaller();

  emitter.patch(dispatchStub, dispatchLoop);
  emitter.patch(budgetStub, budgetExit);
  emitter.patch(interpretStub, interpretExit);
  emitter.patch(budgetSpent, budgetExit);
  emitter.patch(notInRam, interpretExit);
  emitter.patch(otherPc, noBlockExit);
  emitter.patch(staleBlock, noBlockExit);
  emitter.patch(noBlockDone, leave);
  emitter.patch(interpretDone, leave);
  codeStart = kIopJitCodeStart;
  dispatcherEntry = reinterpret_cast<Entry>(codeBuffer.executable() + entry);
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
