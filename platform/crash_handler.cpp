#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/crash_report_format.h"
#include "platform/end_with_signal.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The report must still be written when the fault is a stack overflow, so it
// runs on a stack of its own.
alignas(64) char crashStack[1 << 16];
char crashTitleWord[64];
std::atomic<bool> crashHandlerInstalled{false};

// x86-64 page faults set bit 1 of the error code for a write.
constexpr greg_t pageFaultWriteBit = 0x2;

crash::FaultDescription describeFault(int signalNumber, const siginfo_t* info, const ucontext_t* context) {
  crash::FaultDescription fault{};
  fault.titleWord = crashTitleWord;
  fault.signalNumber = signalNumber;
  fault.instructionAddress = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
  fault.hasDataAddress = signalNumber == SIGSEGV || signalNumber == SIGBUS;
  fault.writing = signalNumber == SIGSEGV && (context->uc_mcontext.gregs[REG_ERR] & pageFaultWriteBit) != 0;
  fault.dataAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
  return fault;
}

void writeStackTrace() {
  void* frames[crash::maxStackFrames];
  const int count = backtrace(frames, static_cast<int>(crash::maxStackFrames));
  for (int i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    crash::writeToStandardError(crash::frameLine(static_cast<unsigned>(i), address, crash::originOf(address)));
  }
}

// The unwinder reads the code at the faulting address to find its way out of
// the signal frame, and faults itself when that is no code at all (a call
// through a bad pointer). The process ends after the report, so the saved
// context can be rewound to the caller of that call instead.
void rewindCallIntoNowhere(ucontext_t* context) {
  greg_t* registers = context->uc_mcontext.gregs;
  registers[REG_RIP] = static_cast<greg_t>(*reinterpret_cast<const std::uintptr_t*>(registers[REG_RSP]));
  registers[REG_RSP] += static_cast<greg_t>(sizeof(std::uintptr_t));
}

void onCrashSignal(int signalNumber, siginfo_t* info, void* rawContext) {
  auto* context = static_cast<ucontext_t*>(rawContext);
  const crash::FaultDescription fault = describeFault(signalNumber, info, context);
  const crash::AddressOrigin origin = crash::originOf(fault.instructionAddress);
  crash::writeToStandardError(crash::exceptionLine(fault, origin));
  if (fault.hasDataAddress) crash::writeToStandardError(crash::accessLine(fault));
  if (origin.modulePath == nullptr) rewindCallIntoNowhere(context);
  writeStackTrace();
  endWithSignal(signalNumber);
}

void useCrashStack(char* memory, std::size_t size) {
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  sigaltstack(&stack, nullptr);
}

// A thread's own signal stack, switched off before its memory goes.
struct ThreadCrashStack {
  std::unique_ptr<char[]> memory;

  ~ThreadCrashStack() {
    if (memory == nullptr) return;
    stack_t disabled{};
    disabled.ss_flags = SS_DISABLE;
    sigaltstack(&disabled, nullptr);
  }
};

}  // namespace

bool installCrashHandler(const char* titleWord) {
  if (crashHandlerInstalled.exchange(true)) return false;
  std::strncpy(crashTitleWord, titleWord != nullptr ? titleWord : "", sizeof(crashTitleWord) - 1);
  // The first backtrace loads the unwinder, which allocates: do it now, not
  // inside the handler.
  void* warmUp[1];
  backtrace(warmUp, 1);
  useCrashStack(crashStack, sizeof(crashStack));
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : crashSignals) sigaddset(&action.sa_mask, signalNumber);
  for (const int signalNumber : crashSignals) sigaction(signalNumber, &action, nullptr);
  return true;
}

void useCrashStackOnThisThread() {
  thread_local ThreadCrashStack stack;
  if (stack.memory != nullptr) return;
  stack.memory = std::make_unique<char[]>(sizeof(crashStack));
  useCrashStack(stack.memory.get(), sizeof(crashStack));
}

}  // namespace platform
