#pragma once
// The two SIF sections of the kernel save-state record: the kernel section
// of the kernel-call globals (iop/calls/sif_state_records.cpp) and the SIF
// command section (iop/calls/sif_commands.cpp). Each loader reads its whole
// section before it replaces anything: false leaves the state and the offset
// as they were.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ps2_syscalls {

void saveSyscallState(std::vector<uint8_t>& out);
bool loadSyscallState(const uint8_t* data, size_t size, size_t& offset);

}  // namespace ps2_syscalls

namespace ps2_stubs {

void saveSifCmdState(std::vector<uint8_t>& out);
bool loadSifCmdState(const uint8_t* data, size_t size, size_t& offset);

}  // namespace ps2_stubs
