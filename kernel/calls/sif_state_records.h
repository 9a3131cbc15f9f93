#pragma once
// The kernel section of the kernel save-state record: the kernel-call globals,
// with the SIF's remote procedure calls, the OSD configuration, the guest path
// resolver and the IOP modules loaded. The loader reads the whole section
// before it replaces anything: false leaves the state and the offset as they
// were. The SIF command section is in iop/calls/sif_stubs.h.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ps2_syscalls {

void saveSyscallState(std::vector<uint8_t>& out);
bool loadSyscallState(const uint8_t* data, size_t size, size_t& offset);

}  // namespace ps2_syscalls
