#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_record_address.h"
#include "kernel/syscall_registers.h"
#include "runtime/ps2_runtime.h"

// What the thread, semaphore and event-flag handlers share.
namespace kernel_call_support {

inline int32_t argument(const R5900Context* ctx, int index) {
  return static_cast<int32_t>(syscall_registers::low32(ctx, syscall_registers::kA0 + index));
}

// Opens the kernel call; null (with v0 = -1) only when there is no scheduler.
inline EeScheduler* enterKernel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  if (scheduler == nullptr) {
    syscall_registers::setReturn32(ctx, -1);
    return nullptr;
  }
  scheduler->enterKernelCall(ctx, rdram);
  return scheduler;
}

// A word-aligned guest record of size bytes, or null when refused.
inline uint8_t* guestRecord(uint8_t* rdram, uint32_t address, uint32_t size) {
  return guest_records::resolveRecord(rdram, address, size, 4);
}

inline uint32_t readWord(const uint8_t* record, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

inline void writeWord(uint8_t* record, uint32_t offset, uint32_t value) {
  std::memcpy(record + offset, &value, sizeof value);
}

}  // namespace kernel_call_support
