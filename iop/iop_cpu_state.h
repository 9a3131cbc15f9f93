#pragma once
// One R3000A context: IOP threads embed one, guest calls build one.

#include <cstdint>
#include <type_traits>

namespace zuno::iop {

enum IopRegister : uint32_t { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kGp = 28, kSp = 29, kRa = 31 };
enum IopCop0Register : uint32_t { kBadVaddr = 8, kStatus = 12, kCause = 13, kEpc = 14 };

// Guest return addresses that end a run: an IOP thread's function returned,
// or a guest call made for a library handler returned.
inline constexpr uint32_t kIopThreadExitAddress = 0x1FFFFF00;
inline constexpr uint32_t kIopCallReturnAddress = 0x1FFFFF04;

struct IopCpuState {
  uint32_t gpr[32] = {};
  uint32_t hi = 0;
  uint32_t lo = 0;
  uint32_t pc = 0;
  uint32_t cop0[32] = {};
  uint32_t loadDelayRegister = 0;
  uint32_t loadDelayValue = 0;
  bool loadDelayPending = false;
  bool branchPending = false;  // the next instruction is a taken branch's delay slot
  uint32_t branchTarget = 0;
  bool exitRequested = false;        // thread ended, call returned, execution left RAM
  bool rescheduleRequested = false;  // a library call blocked or yielded
  bool exceptionTaken = false;       // the last instruction raised an exception
};
static_assert(std::is_trivially_copyable_v<IopCpuState>);

}  // namespace zuno::iop
