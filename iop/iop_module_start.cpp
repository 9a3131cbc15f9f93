// IRX modules: read from a host file or EE memory, placed below the sysmem
// heap or at their own free addresses, started with their argument block and
// recorded.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "iop/iop_emulator_impl.h"

namespace zuno::iop::detail {
namespace {

constexpr uint32_t kArgumentAlignment = 16;

std::string moduleName(const std::string& path) {
  // Cuts after the last slash, backslash or colon and keeps case and extension: "host:mods/A.IRX"
  // gives "A.IRX". A path ending in a separator gives an empty name.
  const size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Start results 0 and 2 mark the module as resident; any other value is recorded as not resident.
bool isResident(uint32_t startResult) { return startResult == 0 || startResult == 2; }

constexpr std::string_view kNotMipsElfLine = "[IOP] rejected invalid/non-MIPS IRX ELF";
constexpr std::string_view kArenaExhaustedLine = "[IOP] module arena exhausted";
constexpr std::string_view kRelocationsLine = "[IOP] one or more IRX relocations were unsupported";

}  // namespace

void IopEmulator::Impl::reportPlacementFailure(const IrxLoadResult& placed) {
  switch (placed.status) {
    case IrxLoadStatus::notMipsElf:
      logCapped(3, kNotMipsElfLine, kNotMipsElfLine);
      break;
    case IrxLoadStatus::arenaExhausted:
      logCapped(3, kArenaExhaustedLine, kArenaExhaustedLine);
      break;
    case IrxLoadStatus::fixedRangeTaken: {
      char line[128];
      std::snprintf(line, sizeof line,
                    "[IOP] refused fixed-address IRX at 0x%x size=0x%llx: the range is not free IOP RAM", placed.base,
                    static_cast<unsigned long long>(placed.size));
      // The middle text stays the same for every such failure, while the line carries the address
      // and size of this one.
      logCapped(3, "[IOP] refused fixed-address IRX", line);
      break;
    }
    case IrxLoadStatus::loaded:
    // A bad image is refused without a line from here.
    case IrxLoadStatus::badImage:
      break;
  }
}

void IopEmulator::Impl::reportRelocationsOutsideImage(const IrxLoadResult& placed) {
  char line[160];
  std::snprintf(line, sizeof line,
                "[IOP] skipped IRX relocations outside the module at 0x%x size=0x%llx: count=%u first=0x%llx",
                placed.base, static_cast<unsigned long long>(placed.size), placed.relocationsOutsideImage,
                static_cast<unsigned long long>(placed.firstOutsideTarget));
  logCapped(2, "[IOP] skipped IRX relocations outside the module", line);
}

std::vector<IrxImageRange> IopEmulator::Impl::placedModuleRanges() const {
  std::vector<IrxImageRange> ranges;
  ranges.reserve(modules.size());
  // Every recorded module is included, resident or not, so their ranges are all handed to the
  // image loader.
  for (const auto& [id, module] : modules) ranges.push_back({module.base, module.size});
  return ranges;
}

uint32_t IopEmulator::Impl::placeArguments(const uint8_t* arguments, int32_t argumentLength) {
  // No arguments and a full heap both return 0, which loadIrx takes as having no block to free.
  if (arguments == nullptr || argumentLength <= 0) return 0;
  const auto length = static_cast<uint32_t>(argumentLength);
  // One extra byte holds a terminating zero: 20 bytes of arguments ask for 21.
  const uint32_t block = memory.allocate(length + 1, kArgumentAlignment);
  if (block == 0) return 0;
  memory.writeBlock(block, arguments, length);
  idleFastPath = false;
  memory.write8(block + length, 0);
  takeDmaCompletion();
  return block;
}

IopModuleLoadResult IopEmulator::Impl::loadIrx(std::string path, std::span<const uint8_t> image,
                                               const uint8_t* arguments, int32_t argumentLength) {
  idleFastPath = false;
  IopModuleLoadResult result;
  const IrxLoadResult placed = loadIrxImage(image, memory, moduleLoadAddress, placedModuleRanges());
  // Taken over before the status is checked, so the loader decides the next address after a
  // failure too.
  moduleLoadAddress = placed.nextLoadAddress;
  reportPlacementFailure(placed);
  // A failed placement or a used-up id counter ends the load before any guest code runs.
  if (placed.status != IrxLoadStatus::loaded || nextModuleId < 1) return result;
  // Unsupported or skipped relocations are only reported; the module is still started.
  if (!placed.relocationsOk) logCapped(2, kRelocationsLine, kRelocationsLine);
  if (placed.relocationsOutsideImage != 0) reportRelocationsOutsideImage(placed);
  // The id is taken before the start function runs, so a load made during that call would get a
  // different one.
  const int32_t id = nextModuleId++;
  // Must come before path is moved into the module record below.
  std::string name = moduleName(path);

  const uint32_t block = placeArguments(arguments, argumentLength);
  const uint32_t start = callFunction(placed.entry, static_cast<uint32_t>(argumentLength), block, 0, 0, placed.gp);
  // The argument block lives only as long as the start call; a module that needs its arguments
  // later has to copy them.
  if (block != 0) memory.free(block);

  // The module is recorded whatever its start function returned; the result only decides the last
  // field.
  modules[id] = {id,          std::move(path), std::move(name),   placed.base, static_cast<uint32_t>(placed.size),
                 placed.entry, placed.gp,       isResident(start)};
  result.moduleId = id;
  // Stored as signed, so 0xFFFFFFFF is reported and logged as -1.
  result.startResult = static_cast<int32_t>(start);
  char line[96];
  std::snprintf(line, sizeof line, "[IOP] loaded IRX id=%d entry=0x%x base=0x%x start=%d", id, placed.entry,
                placed.base, result.startResult);
  host->log(1, line);
  return result;
}

IopModuleLoadResult IopEmulator::Impl::loadModule(std::string_view path, const uint8_t* arguments,
                                                  int32_t argumentLength) {
  std::vector<uint8_t> image;
  if (!readIrxImageFromHostFile(*host, path, image)) {
    logCapped(2, "[IOP] failed to open IRX", "[IOP] failed to open IRX '" + std::string(path) + "'");
    return IopModuleLoadResult{};
  }
  // From here on, file and buffer loads share loadIrx; they differ only in where the image and the
  // path come from.
  return loadIrx(std::string(path), image, arguments, argumentLength);
}

IopModuleLoadResult IopEmulator::Impl::loadModuleFromBuffer(uint32_t eeAddress, const uint8_t* arguments,
                                                            int32_t argumentLength) {
  std::vector<uint8_t> image;
  // Unlike a file that fails to open, an unreadable buffer adds no log line here.
  if (!readIrxImageFromEe(*host, eeAddress, image)) return IopModuleLoadResult{};
  char path[32];
  // Stands in for a file path. It has no separator, so moduleName returns it whole, and at most 17
  // characters plus the terminator fit the array easily.
  std::snprintf(path, sizeof path, "buffer@0x%x", eeAddress);
  return loadIrx(path, image, arguments, argumentLength);
}

}  // namespace zuno::iop::detail
