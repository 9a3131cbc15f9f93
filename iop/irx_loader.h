#pragma once
// Reading IOP module images (32-bit little-endian MIPS ELF) and placing their
// loadable segments in IOP RAM.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "iop/iop_host.h"
#include "iop/iop_memory.h"
#include "iop/irx_relocation.h"

namespace zuno::iop {

// A module image is never larger than this.
inline constexpr uint64_t kIrxImageLimit = 0x4000000;
// Modules are placed upwards from here, below the sysmem heap.
inline constexpr uint32_t kModuleLoadStart = 0x10000;

enum class IrxLoadStatus : uint8_t {
  loaded = 0,
  notMipsElf = 1,
  arenaExhausted = 2,
  badImage = 3,
  fixedRangeTaken = 4,  // an executable's own range is not free IOP RAM
};

struct IrxLoadResult {
  IrxLoadStatus status = IrxLoadStatus::badImage;
  uint32_t base = 0;  // with fixedRangeTaken, base and size name the range refused
  uint64_t size = 0;  // a multiple of 256; only a refused range reaches past 4 GiB
  uint32_t entry = 0;
  uint32_t gp = 0;
  uint32_t nextLoadAddress = 0;
  bool relocationsOk = true;  // false: an entry had an unsupported type
  // Entries left alone because they would patch a word outside the image.
  uint32_t relocationsOutsideImage = 0;
  uint64_t firstOutsideTarget = 0;
};

bool readIrxImageFromEe(IopHost& host, uint32_t address, std::vector<uint8_t>& out);
bool readIrxImageFromHostFile(IopHost& host, std::string_view guestPath, std::vector<uint8_t>& out);

// An executable keeps its own addresses, and loads only at or above the
// cursor where no module placed, heap block or stack holds any of its range;
// the part of that range in the heap is then reserved as a heap block, and
// the cursor stays. Everything else is placed at the first place from the
// cursor that clears the modules placed, and the cursor moves past it.
IrxLoadResult loadIrxImage(std::span<const uint8_t> image, IopMemory& memory, uint32_t loadCursor,
                           std::span<const IrxImageRange> placedModules = {});

}  // namespace zuno::iop
