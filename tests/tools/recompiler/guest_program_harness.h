#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"
#include "tools/recompiler/elf_image.h"

// Loads a guest ELF into a fresh runtime, connected to the EE's libraries as
// a program's is, and runs its generated functions through the runtime's
// dispatcher, the way the scheduler loop does.
class GuestProgramHarness {
 public:
  static constexpr uint32_t kReturnSentinel = 0x0000FFF0;
  static constexpr uint32_t kStackTop = 0x01F00000;

  explicit GuestProgramHarness(const std::string& elfPath);

  uint32_t symbolAddress(const std::string& name) const;
  uint32_t symbolSize(const std::string& name) const;

  // Calls the guest function at address with ra at the sentinel and runs
  // until it returns there. With sliceCycles above 0 the scheduler makes
  // guest code yield whenever that many cycles are used up. Returns how many
  // times the dispatcher entered generated code.
  uint64_t call(uint32_t address, uint32_t sliceCycles = 0);

  std::vector<uint8_t> readBytes(uint32_t address, uint32_t size) const;
  uint32_t readWord(uint32_t address) const;
  void writeWord(uint32_t address, uint32_t value);

  R5900Context& context() { return context_; }
  PS2Runtime& runtime() { return *runtime_; }
  uint8_t* rdram() { return runtime_->memory.rdram(); }

 private:
  recompiler::ProgramImage image_;
  std::unique_ptr<PS2Runtime> runtime_;
  R5900Context context_;
};

// Runs main to its end (see GuestProgramHarness::call) and returns the bytes
// of the guest's "results" array.
std::vector<uint8_t> runMainAndReadResults(const std::string& elfPath, uint32_t sliceCycles = 0);
