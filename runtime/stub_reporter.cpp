/*
 * Handles guest calls to functions that have no host implementation, keeping a process-wide count
 * per name. Each report first raises the count under a mutex, and that count alone decides between
 * a printed warning with an exception and a quiet error result. Printing and throwing happen after
 * the lock is released.
 */
#include "runtime/stub_reporter.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "runtime/calling_convention.h"
#include "runtime/ps2_runtime.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kWarnedCalls = 8;

std::mutex g_reporterMutex;
std::map<std::string, uint32_t> g_unimplementedStubCounts;

// A name seen for the first time starts at 0 in the map, so its first call returns 1. Counting and
// reading under one lock gives concurrent callers different numbers.
uint32_t countCall(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_reporterMutex);
  return ++g_unimplementedStubCounts[name];
}

// Without a context each register prints as 0, so the warning itself needs no context.
uint32_t registerLow32(const R5900Context* ctx, uint32_t reg) { return ctx == nullptr ? 0 : getGprLow32(ctx, reg); }

void printWarning(const std::string& name, const R5900Context* ctx) {
  const unsigned pc = ctx == nullptr ? 0 : ctx->pc;
  std::fprintf(stderr, "Warning: Unimplemented PS2 stub called. name=%s PC=0x%x, RA=0x%x, Stub# guess (from $v0)=0x%x\n",
               name.c_str(), pc, registerLow32(ctx, kRegRa), registerLow32(ctx, kRegV0));
  std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", registerLow32(ctx, kRegA0),
               registerLow32(ctx, kRegA0 + 1), registerLow32(ctx, kRegA0 + 2), registerLow32(ctx, kRegA0 + 3));
}

}  // namespace

void reportUnimplementedStub(const char* name, uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const std::string stubName = name == nullptr ? "unknown" : name;
  const uint32_t calls = countCall(stubName);
  // Calls 1 to 8 leave by the exception, so the code below is first reached by call 9.
  if (calls <= kWarnedCalls) {
    printWarning(stubName, ctx);
    throw std::runtime_error("Unimplemented PS2 stub called: " + stubName);
  }
  // The equality test makes the ninth call announce the silence, and the tenth print nothing.
  if (calls == kWarnedCalls + 1) {
    std::fprintf(stderr, "Warning: Further calls to PS2 stub '%s' are suppressed after %u warnings\n",
                 stubName.c_str(), kWarnedCalls);
  }
  // The guest sees -1 as the result and carries on.
  if (ctx != nullptr) setResultS32(ctx, -1);
}

}  // namespace ps2_stubs
