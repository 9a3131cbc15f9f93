/*
 * Divides the code of a program image into guest functions and works out where each one may be
 * entered. analyzeProgram gathers start addresses in an ordered set, cuts the code ranges at them
 * and drops the pieces that host replacements take over. It then scans the rest twice: once for
 * entries a function creates in its own code, once for jumps and branches that land in another
 * function. Both scans fill one ordered set per function, matched to analysis.functions by index,
 * so that vector must keep its size and order until the entry points are copied out.
 */
#include "tools/recompiler/function_analysis.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/recompiler/instruction.h"
#include "tools/recompiler/jump_tables.h"

namespace recompiler {

namespace {

constexpr uint32_t kReturnAddressRegister = 31;

// An address that cannot be read decodes as word 0, a plain instruction, so the scans pass over it
// as they pass over padding.
Instruction decodeAt(const ProgramImage& image, uint32_t address) {
  return decodeInstruction(image.readWord(address).value_or(0), address);
}

// JR through ra counts as a return; JR through another register is left to isRegisterJump.
bool isReturn(const Instruction& instruction) {
  return instruction.control() == Control::JumpRegister && instruction.rs() == kReturnAddressRegister;
}

// The first non-zero word after a return and its delay slot starts a new
// function in a stripped image (zero words are padding).
void addCodeAfterReturns(const ProgramImage& image, const AddressRange& range, std::set<uint32_t>& starts) {
  // The bound keeps the delay slot inside the range: for 0x1000 to 0x1010 the last address tested
  // is 0x1008.
  for (uint32_t address = range.start; address + 8 <= range.end; address += 4) {
    if (!isReturn(decodeAt(image, address))) {
      continue;
    }
    // The delay slot still belongs to the returning function. With JR ra at 0x1000 and zero words
    // at 0x1008 and 0x100C, the new start is 0x1010.
    uint32_t next = address + 8;
    while (next < range.end && image.readWord(next).value_or(0) == 0) {
      next += 4;
    }
    // When only padding follows up to the end of the range, no start is added.
    if (next < range.end) {
      starts.insert(next);
    }
  }
}

std::set<uint32_t> findFunctionStarts(const ProgramImage& image) {
  std::set<uint32_t> starts;
  bool hasFunctionSymbols = false;
  for (const ElfSymbol& symbol : image.symbols) {
    // Only an aligned symbol inside the code counts, so function symbols elsewhere do not switch
    // off the search after returns.
    if (symbol.isFunction && (symbol.address & 3) == 0 && image.isCode(symbol.address)) {
      starts.insert(symbol.address);
      hasFunctionSymbols = true;
    }
  }
  for (const AddressRange& range : image.codeRanges) {
    // Words ahead of the first symbol or call target would otherwise belong to no function.
    starts.insert(range.start);
    for (uint32_t address = range.start; address < range.end; address += 4) {
      const Instruction instruction = decodeAt(image, address);
      // JAL targets are added whether or not there are symbols. jumpTarget shifts its field left
      // by two, so the target is aligned without a test.
      if (instruction.control() == Control::JumpLink) {
        const uint32_t target = instruction.jumpTarget(address);
        if (image.isCode(target)) {
          starts.insert(target);
        }
      }
    }
    // A function can return before its last instruction, and the code after that return would then
    // be cut off as a function of its own. The guess is therefore made only when no usable symbol
    // was found.
    if (!hasFunctionSymbols) {
      addCodeAfterReturns(image, range, starts);
    }
  }
  if ((image.entry & 3) == 0 && image.isCode(image.entry)) {
    starts.insert(image.entry);
  }
  return starts;
}

// Each function runs up to the next start or the end of its range: starts 0x1000 and 0x1040 in the
// range 0x1000 to 0x1100 give 0x1000-0x1040 and 0x1040-0x1100. The result follows the order of
// codeRanges, and functionContaining needs it sorted by address.
std::vector<GuestFunctionPlan> splitIntoFunctions(const ProgramImage& image, const std::set<uint32_t>& starts) {
  std::vector<GuestFunctionPlan> functions;
  for (const AddressRange& range : image.codeRanges) {
    auto first = starts.lower_bound(range.start);
    for (auto it = first; it != starts.end() && *it < range.end; ++it) {
      GuestFunctionPlan function;
      function.start = *it;
      auto next = std::next(it);
      // A next start that lies in a later range must not stretch this function across the gap
      // between the ranges.
      function.end = (next != starts.end() && *next < range.end) ? *next : range.end;
      functions.push_back(function);
    }
  }
  return functions;
}

bool isRegisterJump(const Instruction& instruction) {
  return instruction.control() == Control::JumpRegister && instruction.rs() != kReturnAddressRegister;
}

bool links(Control control) {
  return control == Control::JumpLink || control == Control::JumpRegisterLink || control == Control::BranchLink;
}

// The entry points a function finds in its own code: return addresses of
// calls, addresses after SYSCALL and targets of backward branches. Jump-table
// cases in other functions go to foreignCases.
void collectOwnEntryPoints(const ProgramImage& image, GuestFunctionPlan& function, std::set<uint32_t>& entries,
                           std::vector<uint32_t>& foreignCases) {
  entries.insert(function.start);
  for (uint32_t address = function.start; address < function.end; address += 4) {
    const Instruction instruction = decodeAt(image, address);
    const Control control = instruction.control();
    // One JALR makes every instruction address an entry. The entries collected here are then
    // ignored by analyzeProgram.
    if (instruction.control() == Control::JumpRegisterLink) {
      function.everyInstruction = true;
    }
    if (isRegisterJump(instruction)) {
      std::optional<std::vector<uint32_t>> cases = resolveJumpTable(image, function.start, address);
      // One case outside the function disqualifies the whole table. For a function 0x1000-0x1100
      // with the cases 0x1020 and 0x1200, no table is stored, every instruction becomes an entry
      // and both cases go to foreignCases.
      const bool inside = cases && std::all_of(cases->begin(), cases->end(),
                                               [&](uint32_t target) { return function.contains(target); });
      if (inside) {
        function.jumpTables[address] = std::move(*cases);
      } else {
        function.everyInstruction = true;
        if (cases) {
          foreignCases.insert(foreignCases.end(), cases->begin(), cases->end());
        }
      }
    }
    // The return address skips the delay slot, hence 8. A call in the last two words returns
    // beyond this function, so there is nothing to register here.
    if (links(control) && function.contains(address + 8)) {
      entries.insert(address + 8);
    }
    // These instructions have no delay slot, so execution resumes at the very next word.
    if (instruction.hasFlag(kResumesAfter) && function.contains(address + 4)) {
      entries.insert(address + 4);
    }
    std::optional<uint32_t> target;
    if (control == Control::Branch || control == Control::BranchLink) {
      target = instruction.branchTarget(address);
    } else if (control == Control::Jump) {
      target = instruction.jumpTarget(address);
    }
    // A branch to itself counts as backward. Forward targets inside the function are not entries;
    // the walker only gives them a label.
    if (target && function.contains(*target) && *target <= address) {
      entries.insert(*target);
    }
  }
}

}  // namespace

// upper_bound finds the first function that starts beyond the address, so the one before it is the
// only candidate. The contains test then rejects gaps, such as those left by bound functions. The
// pointer refers into functions and is valid only while that vector is unchanged.
const GuestFunctionPlan* ProgramAnalysis::functionContaining(uint32_t address) const {
  auto it = std::upper_bound(functions.begin(), functions.end(), address,
                             [](uint32_t value, const GuestFunctionPlan& function) { return value < function.start; });
  if (it == functions.begin()) {
    return nullptr;
  }
  --it;
  return it->contains(address) ? &*it : nullptr;
}

bool ProgramAnalysis::isFunctionStart(uint32_t address) const {
  const GuestFunctionPlan* function = functionContaining(address);
  return function != nullptr && function->start == address;
}

// Bound entries are looked up first because their functions are no longer in the list. If 0x2000
// and 0x3000 share a replacement, both give 0x2000, the address of their wrapper.
std::optional<uint32_t> ProgramAnalysis::hostFunctionAt(uint32_t address) const {
  const auto bound = boundEntries.find(address);
  if (bound != boundEntries.end()) {
    return bound->second;
  }
  if (isFunctionStart(address)) {
    return address;
  }
  return std::nullopt;
}

namespace {

// Requests are grouped by replacement name, then each list is sorted and freed of duplicates so
// that its front is the lowest entry. The map yields wrappers in name order, which is why they are
// sorted by address afterwards.
std::vector<BindingWrapper> groupWrappers(const std::vector<BindingRequest>& bindings) {
  std::map<std::string, std::vector<uint32_t>> entriesByReplacement;
  for (const BindingRequest& binding : bindings) {
    entriesByReplacement[binding.replacement].push_back(binding.entry);
  }
  std::vector<BindingWrapper> wrappers;
  for (auto& [replacement, entries] : entriesByReplacement) {
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    wrappers.push_back({entries.front(), replacement, entries});
  }
  std::sort(wrappers.begin(), wrappers.end(),
            [](const BindingWrapper& a, const BindingWrapper& b) { return a.address < b.address; });
  return wrappers;
}

}  // namespace

ProgramAnalysis analyzeProgram(const ProgramImage& image, std::optional<AddressRange> tableBounds,
                               const std::vector<BindingRequest>& bindings) {
  ProgramAnalysis analysis;
  std::set<uint32_t> starts = findFunctionStarts(image);
  std::set<uint32_t> boundStarts;
  for (const BindingRequest& binding : bindings) {
    // A binding outside the code splits nothing, yet it still gets its wrapper and its place in
    // boundEntries below.
    if (image.isCode(binding.entry)) {
      starts.insert(binding.entry);
      boundStarts.insert(binding.entry);
    }
  }
  analysis.functions = splitIntoFunctions(image, starts);
  // Erasing has to follow the split: the bound start first ends the function before it, and only
  // then can its own piece go.
  std::erase_if(analysis.functions,
                [&](const GuestFunctionPlan& function) { return boundStarts.count(function.start) != 0; });
  analysis.wrappers = groupWrappers(bindings);
  for (const BindingWrapper& wrapper : analysis.wrappers) {
    for (uint32_t entry : wrapper.entries) {
      analysis.boundEntries[entry] = wrapper.address;
    }
  }
  // Sized after the erase, because owner - functions.data() is used below as an index into this
  // vector.
  std::vector<std::set<uint32_t>> entries(analysis.functions.size());
  std::vector<uint32_t> foreignCases;
  for (size_t index = 0; index < analysis.functions.size(); ++index) {
    collectOwnEntryPoints(image, analysis.functions[index], entries[index], foreignCases);
  }
  // A jump, branch or jump-table case into the middle of another function
  // enters it there through the dispatcher, so that address must be registered.
  for (uint32_t target : foreignCases) {
    const GuestFunctionPlan* owner = analysis.functionContaining(target);
    // There is no owner when the target lies outside the code or inside a bound function.
    if (owner != nullptr) {
      entries[static_cast<size_t>(owner - analysis.functions.data())].insert(target);
    }
  }
  for (const GuestFunctionPlan& function : analysis.functions) {
    for (uint32_t address = function.start; address < function.end; address += 4) {
      const Instruction instruction = decodeAt(image, address);
      const Control control = instruction.control();
      uint32_t target = 0;
      if (control == Control::Jump) {
        target = instruction.jumpTarget(address);
      } else if (control == Control::Branch || control == Control::BranchLink) {
        target = instruction.branchTarget(address);
      } else {
        // JAL needs no handling, since its targets in the code are function starts already.
        continue;
      }
      const GuestFunctionPlan* owner = analysis.functionContaining(target);
      // Targets within the same function were dealt with by collectOwnEntryPoints.
      if (owner != nullptr && owner != &function && (target & 3) == 0) {
        entries[static_cast<size_t>(owner - analysis.functions.data())].insert(target);
      }
    }
  }
  for (size_t index = 0; index < analysis.functions.size(); ++index) {
    GuestFunctionPlan& function = analysis.functions[index];
    if (function.everyInstruction) {
      for (uint32_t address = function.start; address < function.end; address += 4) {
        function.entryPoints.push_back(address);
      }
    } else {
      // The set iterates in ascending order and holds the function's start, which gives the sorted
      // list with the start first.
      function.entryPoints.assign(entries[index].begin(), entries[index].end());
    }
  }
  // The default spans the first range's start to the last range's end, gaps included. The argument
  // of value_or is evaluated even when bounds are given, so the image must have at least one code
  // range.
  analysis.tableBounds = tableBounds.value_or(AddressRange{image.codeRanges.front().start, image.codeRanges.back().end});
  return analysis;
}

}  // namespace recompiler
