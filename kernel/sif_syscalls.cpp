/*
 * Answers three SIF system calls from a process-wide map of register values, guarded by one mutex
 * and reached through sifRegisters. Arguments come from the guest's argument registers and results
 * go back through setReturn32.
 */
#include <map>
#include <mutex>

#include "kernel/ps2_syscalls.h"
#include "kernel/syscall_registers.h"

namespace ps2_syscalls {

namespace {

using namespace syscall_registers;

// The SIF registers the EE side sets and reads, shared by the process.
struct SifRegisters {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> values;
};

SifRegisters& sifRegisters() {
  static SifRegisters registers;
  return registers;
}

}  // namespace

void SifDmaStat(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn32(ctx, -1); }

void SifSetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifRegisters& sif = sifRegisters();
  uint32_t previous = 0;
  {
    std::lock_guard<std::mutex> lock(sif.mutex);
    // Indexing creates a missing register as 0, so the first write to it returns 0 as the previous
    // value.
    uint32_t& slot = sif.values[low32(ctx, kA0)];
    previous = slot;
    slot = low32(ctx, kA0 + 1);
  }
  setReturn32(ctx, static_cast<int32_t>(previous));
}

void SifGetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifRegisters& sif = sifRegisters();
  uint32_t value = 0;
  {
    std::lock_guard<std::mutex> lock(sif.mutex);
    // Uses find so that reading an unset register yields 0 without adding an entry.
    const auto found = sif.values.find(low32(ctx, kA0));
    value = found == sif.values.end() ? 0 : found->second;
  }
  setReturn32(ctx, static_cast<int32_t>(value));
}

}  // namespace ps2_syscalls
