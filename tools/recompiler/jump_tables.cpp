#include "tools/recompiler/jump_tables.h"

#include <algorithm>

#include "tools/recompiler/instruction.h"

namespace recompiler {

namespace {

// How far back from the JR the pattern may start.
constexpr uint32_t kSearchWords = 64;
// Larger tables than this are not believed.
constexpr uint32_t kMaximumCases = 4096;

constexpr uint32_t kOpcodeSpecial = 0x00;
constexpr uint32_t kOpcodeAddiu = 0x09;
constexpr uint32_t kOpcodeSltiu = 0x0B;
constexpr uint32_t kOpcodeLui = 0x0F;
constexpr uint32_t kOpcodeLw = 0x23;
constexpr uint32_t kFunctionAddu = 0x21;

struct Word {
  uint32_t address;
  Instruction instruction;
  uint32_t opcode() const { return instruction.word >> 26; }
  uint32_t function() const { return instruction.word & 63; }
};

// The register an instruction writes, as far as the pattern search needs it.
std::optional<uint32_t> destination(const Instruction& instruction) {
  const uint32_t opcode = instruction.word >> 26;
  if (instruction.control() == Control::JumpLink || instruction.control() == Control::BranchLink) {
    return 31;
  }
  if (instruction.control() == Control::JumpRegisterLink) {
    return instruction.rd();
  }
  if (opcode == kOpcodeSpecial) {
    return instruction.hasFlag(kWritesRd) ? std::optional<uint32_t>(instruction.rd()) : std::nullopt;
  }
  if ((opcode >= 0x08 && opcode <= 0x0F) || opcode == 0x18 || opcode == 0x19 || (opcode >= 0x20 && opcode <= 0x27) ||
      opcode == 0x1A || opcode == 0x1B || opcode == 0x1E || opcode == 0x37) {
    return instruction.rt();
  }
  return std::nullopt;
}

class PatternSearch {
 public:
  PatternSearch(const ProgramImage& image, uint32_t start, uint32_t jumpAddress) {
    const uint32_t first = jumpAddress - start > kSearchWords * 4 ? jumpAddress - kSearchWords * 4 : start;
    for (uint32_t address = first; address < jumpAddress; address += 4) {
      words_.push_back({address, decodeInstruction(image.readWord(address).value_or(0), address)});
    }
  }

  // The last instruction before `before` (an index) that writes reg.
  std::optional<size_t> lastWriter(uint32_t reg, size_t before) const {
    for (size_t index = before; index-- > 0;) {
      if (destination(words_[index].instruction) == reg) {
        return index;
      }
    }
    return std::nullopt;
  }

  // The constant a register holds at index `before` when lui (and addiu)
  // built it.
  std::optional<uint32_t> constantIn(uint32_t reg, size_t before) const {
    const std::optional<size_t> writer = lastWriter(reg, before);
    if (!writer) {
      return std::nullopt;
    }
    const Word& word = words_[*writer];
    if (word.opcode() == kOpcodeLui) {
      return static_cast<uint32_t>(word.instruction.immediate()) << 16;
    }
    if (word.opcode() == kOpcodeAddiu) {
      const std::optional<uint32_t> high = constantIn(word.instruction.rs(), *writer);
      if (high) {
        return *high + word.instruction.signedImmediate();
      }
    }
    return std::nullopt;
  }

  std::optional<uint32_t> boundBefore(size_t before) const {
    for (size_t index = before; index-- > 0;) {
      if (words_[index].opcode() == kOpcodeSltiu) {
        return words_[index].instruction.signedImmediate();
      }
    }
    return std::nullopt;
  }

  size_t size() const { return words_.size(); }
  const Word& at(size_t index) const { return words_[index]; }

 private:
  std::vector<Word> words_;
};

std::optional<uint32_t> tableAddress(const PatternSearch& search, size_t load) {
  const Word& lw = search.at(load);
  const std::optional<size_t> sum = search.lastWriter(lw.instruction.rs(), load);
  if (!sum || search.at(*sum).opcode() != kOpcodeSpecial || search.at(*sum).function() != kFunctionAddu) {
    return std::nullopt;
  }
  const Instruction& addu = search.at(*sum).instruction;
  for (uint32_t operand : {addu.rs(), addu.rt()}) {
    const std::optional<uint32_t> base = search.constantIn(operand, *sum);
    if (base) {
      return *base + lw.instruction.signedImmediate();
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint32_t>> resolveJumpTable(const ProgramImage& image, uint32_t start,
                                                      uint32_t jumpAddress) {
  const Instruction jump = decodeInstruction(image.readWord(jumpAddress).value_or(0), jumpAddress);
  const PatternSearch search(image, start, jumpAddress);
  const std::optional<size_t> load = search.lastWriter(jump.rs(), search.size());
  if (!load || search.at(*load).opcode() != kOpcodeLw) {
    return std::nullopt;
  }
  const std::optional<uint32_t> table = tableAddress(search, *load);
  const std::optional<uint32_t> count = search.boundBefore(*load);
  if (!table || !count || *count == 0 || *count > kMaximumCases) {
    return std::nullopt;
  }
  std::vector<uint32_t> targets;
  for (uint32_t index = 0; index < *count; ++index) {
    const uint64_t entryAddress = uint64_t{*table} + uint64_t{index} * 4;
    const std::optional<uint32_t> target =
        entryAddress <= 0xFFFFFFFCull ? image.readWord(static_cast<uint32_t>(entryAddress)) : std::nullopt;
    if (!target || (*target & 3) != 0 || !image.isCode(*target)) {
      return std::nullopt;
    }
    targets.push_back(*target);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

}  // namespace recompiler
