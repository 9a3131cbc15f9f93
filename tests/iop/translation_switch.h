#pragma once
// An emulator built with the code translator on or off, whatever the
// environment says.

#include <memory>

#include "iop/iop_emulator_impl.h"
#include "tests/platform/scoped_environment.h"

inline std::unique_ptr<zuno::iop::detail::IopEmulator::Impl> makeEmulator(zuno::iop::IopHost& host, bool translate) {
  ScopedEnvironment environment{"ZUNO_DISABLE_IOP_JIT"};
  if (translate) {
    environment.unset("ZUNO_DISABLE_IOP_JIT");
  } else {
    environment.set("ZUNO_DISABLE_IOP_JIT", "1");
  }
  return std::make_unique<zuno::iop::detail::IopEmulator::Impl>(host);
}
