/*
 * Reads a module path and argument bytes from guest memory, has the runtime load the module, and
 * records a successful load in the module table before the id goes to v0.
 */
#include "iop/calls/sif_load_module.h"

#include <string>
#include <vector>

#include "iop/calls/sif_elf_loading.h"
#include "iop/iop_system.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {
namespace {

constexpr size_t kModulePathLimit = 260;
constexpr uint32_t kModuleArgumentLimit = 0x10000;

void setResult(R5900Context* ctx, int32_t value) {
  ctx->r[2].s64[0] = value;
  ctx->r[2].u64[1] = 0;
}

}  // namespace

void SifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const std::string path = readRdramCString(rdram, ctx->r[4].u32[0], kModulePathLimit);
  const uint32_t argumentLength = ctx->r[5].u32[0];
  std::vector<uint8_t> arguments;
  // A zero argument length passes with any address, since copyGuestBytes accepts it before looking
  // at the address.
  if (path.empty() || runtime == nullptr ||
      !copyGuestBytes(rdram, ctx->r[6].u32[0], argumentLength, kModuleArgumentLimit, arguments)) {
    setResult(ctx, -1);
    return;
  }
  zuno::iop::IopModuleLoadResult result;
  runtime->loadIopModule(result, path, arguments.data(), static_cast<int32_t>(arguments.size()));
  // An ok result with an id below 1 still counts as a failure, and nothing is recorded for it.
  if (result.ok == 0 || result.moduleId < 1) {
    setResult(ctx, -1);
    return;
  }
  recordIopModuleLoad(path, result.moduleId);
  countIopModuleLoad();
  setResult(ctx, result.moduleId);
}

}  // namespace ps2_syscalls
