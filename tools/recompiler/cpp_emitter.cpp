#include "tools/recompiler/cpp_emitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace recompiler {

namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08Xu", value);
  return text;
}

std::string labelName(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "L_%08X", address);
  return text;
}

std::string delaySlotLabelName(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "D_%08X", address);
  return text;
}

std::string gpr64(uint32_t reg) { return reg == 0 ? "UINT64_C(0)" : "ctx->r[" + std::to_string(reg) + "].u64[0]"; }
std::string gpr32(uint32_t reg) { return reg == 0 ? "0u" : "ctx->r[" + std::to_string(reg) + "].u32[0]"; }
std::string gpr128(uint32_t reg) { return reg == 0 ? "GuestQuadword{}" : "ctx->r[" + std::to_string(reg) + "]"; }

std::string effectiveAddress(const Instruction& instruction) {
  if (instruction.rs() == 0) {
    return hex(instruction.signedImmediate());
  }
  if (instruction.immediate() == 0) {
    return gpr32(instruction.rs());
  }
  return "(" + gpr32(instruction.rs()) + " + " + hex(instruction.signedImmediate()) + ")";
}

// Replaces the placeholders of a semantics text (see InstructionRow).
std::string substitute(const char* semantics, const Instruction& instruction, uint32_t address) {
  struct Placeholder {
    const char* token;
    std::string value;
  };
  const Placeholder placeholders[] = {
      {"$ADDR", effectiveAddress(instruction)},
      {"$NEXT", hex(address + 4)},
      {"$CODE", hex(instruction.code())},
      {"$DEST", std::to_string(instruction.vectorDest())},
      {"$BC", std::to_string(instruction.broadcastLane())},
      {"$S32", gpr32(instruction.rs())},
      {"$T32", gpr32(instruction.rt())},
      {"$QS", gpr128(instruction.rs())},
      {"$QT", gpr128(instruction.rt())},
      {"$rs", std::to_string(instruction.rs())},
      {"$rt", std::to_string(instruction.rt())},
      {"$rd", std::to_string(instruction.rd())},
      {"$fs", std::to_string(instruction.fs())},
      {"$ft", std::to_string(instruction.ft())},
      {"$fd", std::to_string(instruction.fd())},
      {"$S", gpr64(instruction.rs())},
      {"$T", gpr64(instruction.rt())},
      {"$I", hex(instruction.signedImmediate())},
      {"$U", hex(instruction.immediate())},
      {"$A", std::to_string(instruction.sa())},
  };
  std::string result;
  for (const char* cursor = semantics; *cursor != '\0';) {
    const Placeholder* match = nullptr;
    if (*cursor == '$') {
      for (const Placeholder& placeholder : placeholders) {
        if (std::strncmp(cursor, placeholder.token, std::strlen(placeholder.token)) == 0) {
          match = &placeholder;
          break;
        }
      }
    }
    if (match != nullptr) {
      result += match->value;
      cursor += std::strlen(match->token);
    } else {
      result += *cursor++;
    }
  }
  return result;
}

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      result += '\\';
    }
    result += c;
  }
  return result + "\"";
}

bool emitsNothing(const Instruction& instruction) {
  if (instruction.isNop() || instruction.hasFlag(kNoOperation)) {
    return true;
  }
  return (instruction.hasFlag(kWritesRd) && instruction.rd() == 0) ||
         (instruction.hasFlag(kWritesRt) && instruction.rt() == 0);
}

}  // namespace

std::string guestFunctionName(uint32_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "guest_%08X", address);
  return text;
}

void CppEmitter::line(const std::string& text) {
  text_ += text;
  text_ += '\n';
}

void CppEmitter::countInstruction() {
  if (countInstructions_) {
    line("  ++executedGuestInstructions;");
  }
}

std::string CppEmitter::takeText() { return std::move(text_); }

std::string CppEmitter::targetLabel(uint32_t address) const {
  const bool delaySlot = std::binary_search(delaySlotEntries_.begin(), delaySlotEntries_.end(), address);
  return delaySlot ? delaySlotLabelName(address) : labelName(address);
}

void CppEmitter::beginFunction(const GuestFunctionPlan& function, const std::vector<uint32_t>& delaySlotEntries) {
  delaySlotEntries_ = delaySlotEntries;
  line("void " + guestFunctionName(function.start) +
       "([[maybe_unused]] uint8_t* rdram, R5900Context* ctx, [[maybe_unused]] PS2Runtime* runtime) {");
  if (function.entryPoints.size() <= 1) {
    return;
  }
  line("  switch (ctx->pc) {");
  for (uint32_t entry : function.entryPoints) {
    if (entry == function.start) {
      continue;
    }
    line("    case " + hex(entry) + ": goto " + targetLabel(entry) + ";");
  }
  line("    default: break;");
  line("  }");
}

void CppEmitter::label(uint32_t address) { line(labelName(address) + ":;"); }

void CppEmitter::instructionBody(const Instruction& instruction, uint32_t address, bool inDelaySlot) {
  if (instruction.row == nullptr || instruction.isControlTransfer()) {
    const std::string message = instruction.row == nullptr ? instruction.unhandledMessage
                                                           : unhandledOpcodeMessage(instruction.word, address);
    if (!inDelaySlot) {
      line("  ctx->pc = " + hex(address) + ";");
    }
    line("  unhandledInstruction(" + quoted(message) + ");");
    return;
  }
  if (instruction.hasFlag(kObservesPc) && !inDelaySlot) {
    line("  ctx->pc = " + hex(address) + ";");
  }
  line("  { " + substitute(instruction.row->semantics, instruction, address) + " }");
}

void CppEmitter::instruction(const Instruction& instruction, uint32_t address) {
  countInstruction();
  if (!emitsNothing(instruction) || instruction.row == nullptr) {
    instructionBody(instruction, address, false);
  }
}

void CppEmitter::delaySlot(const Instruction& instruction, uint32_t branchAddress) {
  countInstruction();
  if (instruction.isNop()) {
    return;
  }
  line("  ctx->inDelaySlot = 1; ctx->branchPc = " + hex(branchAddress) + "; ctx->pc = " + hex(branchAddress + 4) + ";");
  if (!emitsNothing(instruction) || instruction.row == nullptr || instruction.isControlTransfer()) {
    instructionBody(instruction, branchAddress + 4, true);
  }
  line("  ctx->inDelaySlot = 0;");
}

void CppEmitter::callThroughRuntime(const std::string& target, const ControlSite& site, const char* kind,
                                    const char* text) {
  line("  if (!runtime->transferControl(rdram, ctx, " + target + ", " + hex(site.address) + ", " +
       hex(site.address + 8) + ", TransferKind::" + kind + ", \"" + text + "\")) return;");
}

void CppEmitter::takeBranch(const ControlSite& site, const std::string& indent) {
  switch (site.placement) {
    case TargetPlacement::InsideForward:
      line(indent + "goto " + targetLabel(site.target) + ";");
      return;
    case TargetPlacement::InsideBackward:
      line(indent + "ctx->pc = " + hex(site.target) + ";");
      line(indent + "if (chargeCyclesFast(runtime, kBackwardBranchCycles)) return;");
      line(indent + "goto " + targetLabel(site.target) + ";");
      return;
    default:
      line(indent + "ctx->pc = " + hex(site.target) + ";");
      line(indent + "return;");
      return;
  }
}

void CppEmitter::controlTransfer(const ControlSite& site) {
  const Instruction& branch = site.branch;
  const std::string target = hex(site.target);
  const uint32_t returnAddress = site.address + 8;
  line("  {");
  countInstruction();
  switch (branch.control()) {
    case Control::Branch:
    case Control::BranchLink: {
      line("  const bool taken = " + substitute(branch.row->semantics, branch, site.address) + ";");
      if (branch.control() == Control::BranchLink) {
        line("  ctx->r[31].u64[0] = " + hex(returnAddress) + ";");
      }
      const bool likely = branch.hasFlag(kLikely);
      if (likely) {
        line("  if (taken) {");
      }
      delaySlot(site.delaySlot, site.address);
      if (!likely) {
        line("  if (taken) {");
      }
      if (branch.control() == Control::BranchLink && site.placement == TargetPlacement::Outside) {
        line("  ctx->pc = " + target + ";");
        callThroughRuntime(target, site, "DirectCall", "JAL");
      } else {
        takeBranch(site, "    ");
      }
      line("  }");
      break;
    }
    case Control::Jump:
      delaySlot(site.delaySlot, site.address);
      if (site.placement == TargetPlacement::FunctionEntry) {
        line("  ctx->pc = " + target + ";");
        line("  " + guestFunctionName(site.targetFunction) + "(rdram, ctx, runtime);");
        line("  return;");
      } else if (site.placement == TargetPlacement::Outside) {
        line("  ctx->pc = " + target + ";");
        line("  runtime->transferControl(rdram, ctx, " + target + ", " + hex(site.address) +
             ", 0u, TransferKind::DirectJump, \"J\");");
        line("  return;");
      } else {
        takeBranch(site, "  ");
      }
      break;
    case Control::JumpLink:
      line("  ctx->r[31].u64[0] = " + hex(returnAddress) + ";");
      delaySlot(site.delaySlot, site.address);
      line("  ctx->pc = " + target + ";");
      callThroughRuntime(target, site, "DirectCall", "JAL");
      break;
    case Control::JumpRegister:
      line("  const uint32_t target = " + gpr32(branch.rs()) + ";");
      delaySlot(site.delaySlot, site.address);
      line("  ctx->pc = target;");
      if (site.jumpTableCases != nullptr) {
        line("  switch (target) {");
        for (uint32_t entry : *site.jumpTableCases) {
          line("    case " + hex(entry) + ": goto " + targetLabel(entry) + ";");
        }
        line("    default: break;");
        line("  }");
      }
      if (branch.rs() != 31) {
        line("  runtime->transferControl(rdram, ctx, target, " + hex(site.address) +
             ", 0u, TransferKind::IndirectJump, \"JR\");");
      }
      line("  return;");
      break;
    case Control::JumpRegisterLink:
      line("  const uint32_t target = " + gpr32(branch.rs()) + ";");
      if (branch.rd() != 0) {
        line("  ctx->r[" + std::to_string(branch.rd()) + "].u64[0] = " + hex(returnAddress) + ";");
      }
      delaySlot(site.delaySlot, site.address);
      line("  ctx->pc = target;");
      callThroughRuntime("target", site, "IndirectCall", "JALR");
      break;
    case Control::Straight:
      break;
  }
  line("  }");
}

void CppEmitter::delaySlotEntry(const DelaySlotEntry& entry) {
  const uint32_t slotAddress = entry.branchAddress + 4;
  line("  goto " + labelName(slotAddress + 4) + ";");
  line(delaySlotLabelName(slotAddress) + ":;");
  delaySlot(entry.delaySlot, entry.branchAddress);
  line("  ctx->pc = " + hex(slotAddress + 4) + ";");
}

void CppEmitter::endFunction(uint32_t address) {
  line("  ctx->pc = " + hex(address) + ";");
  line("}");
  line("");
}

}  // namespace recompiler
