/*
 * Finds the host function for a guest address and runs guest calls and jumps through it.
 * transferControl charges cycles, looks the target up in the runtime's dispatch cache and calls
 * it, or hands a jump back through ctx->pc. resolveGuestFunction serves lookups by pc with a
 * one-entry cache per thread and falls back to a reporting function instead of null. Both kinds of
 * cache are tied to the dispatch generation, so a bump makes their entries stale without clearing
 * them. Calls and resolved addresses also go into a per-thread ring that the failure reports
 * print.
 */
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/env_flags.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace {

// A ring of the last 64 targets. count keeps growing and its low six bits pick the slot: after 70
// records, entries 6 to 69 remain and the oldest is in slot 6.
struct RecentCallTargets {
  uint32_t targets[64] = {};
  uint64_t count = 0;

  void record(uint32_t pc) {
    targets[count & 63] = pc;
    ++count;
  }
};

// The runtime is part of the key because overlays differ between runtimes, so an answer found for
// one may be wrong for another.
struct LastGuestLookup {
  const PS2Runtime* runtime = nullptr;
  uint32_t generation = 0;
  uint32_t pc = 0;
  GuestFunction function = nullptr;
};

thread_local RecentCallTargets recentCallTargets;
thread_local LastGuestLookup lastGuestLookup;

constexpr uint32_t kBootTraceTarget = 0x10E620;
constexpr uint32_t kBootTraceBranch = 0x10B200;
constexpr uint32_t kBootTraceReturn = 0x10B208;

bool bootTraceEnabled() {
  // The environment is read once, on first use; later changes to it have no effect.
  static const bool enabled = envFlag("VORLANE_VERBOSE_LOGS");
  return enabled;
}

// The report reads guest words straight from main RAM, never past its end.
constexpr uint64_t kLastRdramWordAddress = 0x1FFFFFC;

struct WordBlock {
  bool readable = false;
  uint32_t words[4] = {};
};

bool readRdramWord(const uint8_t* rdram, uint64_t address, uint32_t& value) {
  if (rdram == nullptr || address > kLastRdramWordAddress) {
    return false;
  }
  std::memcpy(&value, rdram + address, 4);
  return true;
}

WordBlock readWordBlock(const uint8_t* rdram, uint32_t address) {
  WordBlock block;
  bool all = true;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t value = 0;
    // The sum is 64-bit so that an address near the top, such as 0xFFFFFFFC + 4, fails the range
    // check instead of wrapping to 0.
    if (readRdramWord(rdram, uint64_t{address} + 4 * i, value)) {
      block.words[i] = value;
    } else {
      all = false;
    }
  }
  // Words that could not be read stay 0, so this flag is what tells them from real zeros.
  block.readable = all;
  return block;
}

void appendBlock(std::string& line, const char* name, const char* label, const WordBlock& block) {
  char text[160];
  std::snprintf(text, sizeof text, " %sReadable=%s %s[0]=0x%x %s[4]=0x%x %s[8]=0x%x %s[c]=0x%x", name,
                block.readable ? "yes" : "no", label, block.words[0], label, block.words[1], label, block.words[2],
                label, block.words[3]);
  line += text;
}

std::mutex& missingTargetMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string recentCallTraceText() {
  const RecentCallTargets& trace = recentCallTargets;
  if (trace.count == 0) {
    return "(empty)";
  }
  const uint64_t shown = trace.count < 64 ? trace.count : 64;
  std::string text;
  char number[16];
  for (uint64_t i = trace.count - shown; i < trace.count; ++i) {
    if (!text.empty()) {
      text += " -> ";
    }
    std::snprintf(number, sizeof number, "0x%x", trace.targets[i & 63]);
    text += number;
  }
  return text;
}

GuestFunction PS2Runtime::lookupGuestFunction(uint32_t pc) const {
  // The active overlay is asked first, so its function wins over a main table slot for the same
  // address.
  if (GuestFunction function = findOverlayFunction(activeOverlay, pc)) {
    return function;
  }
  return findMainTableFunction(pc);
}

GuestFunction PS2Runtime::cachedTransferTarget(uint32_t target) {
  if ((target & 3) != 0) {
    return nullptr;
  }
  // Read before the lookup: if the generation is bumped meanwhile, the entry is stored under the
  // old value and will not match later.
  const uint32_t generation = currentDispatchGeneration();
  // The low two bits are 0 in an aligned address and are dropped. The mask reaches every slot only
  // while the entry count is a power of two. Targets sharing a slot replace each other, and
  // guestPc tells them apart.
  DispatchCacheEntry& entry = dispatchCache[(target >> 2) & (kDispatchCacheEntries - 1)];
  if (entry.guestPc == target && entry.generation == generation) {
    return entry.function;
  }
  GuestFunction function = lookupGuestFunction(target);
  // A miss is not cached, so an absent target is looked up again each time.
  if (function != nullptr) {
    entry = {generation, target, function};
  }
  return function;
}

bool PS2Runtime::chargeCycles(uint32_t cycles) {
  if (!eeScheduler) {
    return false;
  }
  return eeScheduler->chargeCycles(cycles);
}

// True means the callee came back to returnPc and the caller may run on. False means it must not:
// ctx->pc then holds the address where the guest stands.
bool PS2Runtime::transferControl(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t branchPc,
                                 uint32_t returnPc, TransferKind kind, const char* kindText) {
  const bool traced =
      target == kBootTraceTarget && branchPc == kBootTraceBranch && returnPc == kBootTraceReturn && bootTraceEnabled();
  ctx->pc = target;

  bool checkpoint = false;
  // Each transfer costs 8 cycles. The fast path never uses up the budget: 20 goes to 12, then 4,
  // and the third transfer goes to the scheduler. A pending yield request also forces the
  // scheduler path.
  if (cycleBudget > 8 && yieldRequested.load(std::memory_order_relaxed) == 0) {
    cycleBudget -= 8;
    cyclesCharged += 8;
  } else if (eeScheduler) {
    checkpoint = eeScheduler->chargeCycles(8);
  }
  if (traced) {
    std::fprintf(stderr,
                 "[vorlane:boot105-dispatch] stage=entry checkpoint=%d pc=0x%x ra=0x%x target=0x%x fallthrough=0x%x\n",
                 checkpoint ? 1 : 0, ctx->pc, getGprLow32(ctx, 31), target, returnPc);
  }
  // The target has not been called yet, but ctx->pc already names it, so execution can resume
  // there.
  if (checkpoint) {
    if (traced) {
      std::fprintf(stderr, "[vorlane:boot105-dispatch] stage=checkpoint-return-false pc=0x%x\n", ctx->pc);
    }
    return false;
  }

  GuestFunction function = cachedTransferTarget(target);
  const bool isCall = kind == TransferKind::DirectCall || kind == TransferKind::IndirectCall;
  if (function == nullptr) {
    reportMissingBranchTarget(rdram, ctx, target, branchPc, kind, kindText);
    ctx->pc = target;
    return false;
  }
  if (!isCall) {
    // A jump never calls: the caller returns and the dispatch loop runs it.
    ctx->pc = target;
    return false;
  }

  recentCallTargets.record(target);
  const uint32_t entryPc = ctx->pc;
  function(rdram, ctx, this);

  if (traced) {
    std::fprintf(stderr,
                 "[vorlane:boot105-dispatch] stage=after-target pc=0x%x ra=0x%x entry=0x%x fallthrough=0x%x stop=%d\n",
                 ctx->pc, getGprLow32(ctx, 31), entryPc, returnPc, isStopRequested() ? 1 : 0);
  }
  // A guest pc of 0 is treated like a stop and is never compared with returnPc.
  if (isStopRequested() || ctx->pc == 0) {
    if (traced) {
      std::fprintf(stderr, "[vorlane:boot105-dispatch] stage=stop-return-false pc=0x%x\n", ctx->pc);
    }
    return false;
  }
  // A callee that yielded at a call of its own target also leaves pc at the
  // entry: that call has not finished, so it must not be mistaken for a return.
  if (ctx->pc == entryPc && yieldRequested.load(std::memory_order_relaxed) == 0) {
    ctx->pc = returnPc;
    if (traced) {
      std::fprintf(stderr, "[vorlane:boot105-dispatch] stage=entrypc-fixup pc=0x%x\n", ctx->pc);
    }
  }
  const bool result = ctx->pc == returnPc;
  if (traced) {
    std::fprintf(stderr, "[vorlane:boot105-dispatch] stage=return result=%d pc=0x%x expected=0x%x\n", result ? 1 : 0,
                 ctx->pc, returnPc);
  }
  return result;
}

// Never gives null. Overlays resident in guest memory are searched only after the normal lookup
// fails and when RAM is bound; the last resort is a function that reports the address and throws.
GuestFunction PS2Runtime::resolveGuestFunction(uint32_t pc) {
  recentCallTargets.record(pc);
  const uint32_t generation = currentDispatchGeneration();
  LastGuestLookup& last = lastGuestLookup;
  if (last.runtime == this && last.generation == generation && last.pc == pc && last.function != nullptr) {
    return last.function;
  }
  GuestFunction function = lookupGuestFunction(pc);
  if (function == nullptr && boundRdram != nullptr) {
    function = findFunctionInResidentOverlay(pc);
  }
  if (function != nullptr) {
    last = {this, currentDispatchGeneration(), pc, function};
    return function;
  }
  const MainDispatchTable& table = mainDispatchTable();
  std::fprintf(stderr,
               "Error: No exact recompiled function for guest PC 0x%x tableBase=0x%x tableEnd=0x%x codeRegion=%s "
               "trace=%s\n",
               pc, table.start, table.end, memory.isInCodeRegion(pc) ? "yes" : "no", recentCallTraceText().c_str());
  return reportUnresolvedDispatch;
}

// A quiet query: it adds nothing to the call trace, prints nothing and does not search resident
// overlays, so it can say false where resolveGuestFunction still finds a function.
bool PS2Runtime::hasGuestFunction(uint32_t pc) {
  const uint32_t generation = currentDispatchGeneration();
  LastGuestLookup& last = lastGuestLookup;
  if (last.runtime == this && last.generation == generation && last.pc == pc && last.function != nullptr) {
    return true;
  }
  GuestFunction function = lookupGuestFunction(pc);
  if (function == nullptr) {
    return false;
  }
  last = {this, generation, pc, function};
  return true;
}

void PS2Runtime::reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t branchPc,
                                           TransferKind kind, const char* kindText) {
  const int32_t policy = unresolvedPolicy;
  // The atomic exchange lets just one caller print the report; later ones only set the pc.
  const uint8_t alreadyReported = missingTargetReported.exchange(1);
  if (alreadyReported == 0) {
    const uint32_t a0 = getGprLow32(ctx, 4);
    const uint32_t s0 = getGprLow32(ctx, 16);
    const WordBlock a0Block = readWordBlock(rdram, a0);
    const WordBlock s0Block = readWordBlock(rdram, s0);
    WordBlock record;
    // Follows the pointer in the second word at s0, as the vtable block does with the first word
    // at a0. A null or unreadable pointer leaves the block marked unreadable.
    if (s0Block.readable && s0Block.words[1] != 0) {
      record = readWordBlock(rdram, s0Block.words[1]);
    }
    WordBlock vtable;
    if (a0Block.readable && a0Block.words[0] != 0) {
      vtable = readWordBlock(rdram, a0Block.words[0]);
    }

    char head[512];
    std::snprintf(head, sizeof head,
                  "[guest-branch:missing-target] kind=%s op=%s source=0x%x target=0x%x pc=0x%x ra=0x%x sp=0x%x "
                  "gp=0x%x a0=0x%x a1=0x%x a2=0x%x a3=0x%x s0=0x%x s1=0x%x v0=0x%x v1=0x%x",
                  transferKindName(kind), kindText != nullptr ? kindText : "<unknown>", branchPc, target, ctx->pc,
                  getGprLow32(ctx, 31), getGprLow32(ctx, 29), getGprLow32(ctx, 28), a0, getGprLow32(ctx, 5),
                  getGprLow32(ctx, 6), getGprLow32(ctx, 7), s0, getGprLow32(ctx, 17), getGprLow32(ctx, 2),
                  getGprLow32(ctx, 3));
    std::string line = head;
    appendBlock(line, "a0", "a0", a0Block);
    appendBlock(line, "s0", "s0", s0Block);
    appendBlock(line, "record", "record", record);
    appendBlock(line, "vtable", "vtbl", vtable);
    line += " codeRegion=";
    line += memory.isInCodeRegion(target) ? "yes" : "no";
    line += " policy=" + std::to_string(policy);
    line += " trace=" + recentCallTraceText();
    std::lock_guard<std::mutex> lock(missingTargetMutex());
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  ctx->pc = target;
}

// Has the signature of a guest function so that resolveGuestFunction can return it. No branch
// address is known here, so the source is reported as 0.
void reportUnresolvedDispatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t pc = ctx->pc;
  runtime->reportMissingBranchTarget(rdram, ctx, pc, 0, TransferKind::IndirectJump, "dispatch");
  // Going on would only find the same address again: end this guest thread.
  char message[96];
  std::snprintf(message, sizeof message, "No host function for guest PC 0x%x", pc);
  throw std::runtime_error(message);
}
