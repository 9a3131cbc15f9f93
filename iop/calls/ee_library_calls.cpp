/*
 * Gives the IOP host its ways back into the EE libraries: card operations, SIF command dispatch
 * and SIF scratch slots. A card operation runs as if the guest had called it, with its arguments
 * placed in a fresh register context.
 */
#include "iop/calls/ee_library_calls.h"

#include <iterator>

#include "iop/calls/sif_rpc_state.h"
#include "iop/calls/sif_stubs.h"
#include "persist/calls/mc_stubs.h"
#include "persist/memory_card.h"
#include "runtime/ps2_iop_host_adapter.h"
#include "runtime/ps2_runtime.h"

namespace {

// The card call of an operation on a zeroed context with the arguments in a0
// to t0; the card store's last result after it, or -1 for an unknown operation.
int32_t runMemoryCardCall(uint8_t* rdram, PS2Runtime* runtime, const zuno::iop::MemoryCardRequest& request) {
  // The position is the operation number, so the order must stay: 0 is sceMcInit, 5 is sceMcRead
  // and 14 is sceMcMkdir.
  static constexpr GuestFunction kHandlers[] = {
      ps2_stubs::sceMcInit,        ps2_stubs::sceMcGetInfo, ps2_stubs::sceMcOpen,   ps2_stubs::sceMcClose,
      ps2_stubs::sceMcSeek,        ps2_stubs::sceMcRead,    ps2_stubs::sceMcWrite,  ps2_stubs::sceMcFlush,
      ps2_stubs::sceMcChdir,       ps2_stubs::sceMcGetDir,  ps2_stubs::sceMcSetFileInfo, ps2_stubs::sceMcDelete,
      ps2_stubs::sceMcFormat,      ps2_stubs::sceMcUnformat, ps2_stubs::sceMcMkdir};
  if (request.operation >= std::size(kHandlers)) return -1;
  R5900Context context;
  context.reset();
  static constexpr int kArgumentRegisters[] = {4, 5, 6, 7, 8};
  for (size_t i = 0; i < std::size(kArgumentRegisters); ++i) {
    // Arguments are sign-extended to 64 bits, so 0xFFFFFFFF arrives as -1.
    context.r[kArgumentRegisters[i]].s64[0] = static_cast<int32_t>(request.arguments[i]);
  }
  kHandlers[request.operation](rdram, &context, runtime);
  // The result comes from the card store; what the handler leaves in the context's registers is
  // dropped with it.
  return mcStatusSnapshot().lastResult;
}

}  // namespace

void connectIopToEeLibraries(PS2Runtime& runtime) {
  runtime.iopHostAdapter->setEeLibraryCalls({.memoryCardCall = runMemoryCardCall,
                                             .sifCommand = ps2_stubs::dispatchSifCommand,
                                             .scratchSlot = takeSifScratchSlot});
}
