#pragma once

#include <string>

#include "tools/recompiler/code_emitter.h"

namespace recompiler {

// "guest_" and the address in eight upper-case hexadecimal digits.
std::string guestFunctionName(uint32_t address);

// Writes one generated function as C++ into a string, against the helpers of
// runtime/generated_code.h.
class CppEmitter final : public CodeEmitter {
 public:
  // countInstructions: every executed guest instruction adds one to
  // guest_code::executedGuestInstructions (for measurement builds only).
  explicit CppEmitter(bool countInstructions = false) : countInstructions_(countInstructions) {}

  void beginFunction(const GuestFunctionPlan& function, const std::vector<uint32_t>& delaySlotEntries) override;
  void label(uint32_t address) override;
  void instruction(const Instruction& instruction, uint32_t address) override;
  void controlTransfer(const ControlSite& site) override;
  void delaySlotEntry(const DelaySlotEntry& entry) override;
  void endFunction(uint32_t address) override;

  // The text emitted so far; taking it empties the emitter.
  std::string takeText();

 private:
  void line(const std::string& text);
  void countInstruction();
  void instructionBody(const Instruction& instruction, uint32_t address, bool inDelaySlot);
  void delaySlot(const Instruction& instruction, uint32_t branchAddress);
  void takeBranch(const ControlSite& site, const std::string& indent);
  void callThroughRuntime(const std::string& target, const ControlSite& site, const char* kind, const char* text);
  // The label that continues at address: a delay slot reached from outside
  // its branch has a label of its own.
  std::string targetLabel(uint32_t address) const;

  std::string text_;
  bool countInstructions_;
  std::vector<uint32_t> delaySlotEntries_;
};

}  // namespace recompiler
