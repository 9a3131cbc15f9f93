#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/guest_function.h"

// One registered code image of an overlay: the host functions of the guest
// words from textStart to textEnd, one slot per word, null where no function
// begins.
struct GuestOverlayTable {
  std::string name;  // lower-cased at registration
  uint32_t loadAddress = 0;
  uint32_t textStart = 0;
  uint32_t textEnd = 0;
  uint32_t slotCount = 0;
  GuestFunction* table = nullptr;
};

struct FunctionOverride {
  uint32_t guestPc = 0;
  GuestFunction function = nullptr;
};

struct RangeFunctionHook {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  GuestFunction hooked = nullptr;
  GuestFunction replacement = nullptr;
};

struct OverlayFunctionHook {
  std::string overlayName;  // lower-cased
  GuestFunction hooked = nullptr;
  GuestFunction replacement = nullptr;
};

// A named participant in save states; isQuiescent may be empty.
struct StateExtension {
  std::string name;
  std::function<bool()> isQuiescent;
  std::function<void(std::vector<uint8_t>&)> save;
  std::function<bool(const uint8_t* data, size_t size, size_t& offset)> restore;
};

// The overlay image header the game leaves in RAM at the load address.
inline constexpr char kOverlayHeaderMagic[4] = {'M', 'W', 'o', '3'};
inline constexpr uint32_t kOverlayHeaderNameOffset = 32;
inline constexpr uint32_t kOverlayHeaderNameLength = 32;
inline constexpr uint32_t kOverlayHeaderSize = 64;

// ASCII A-Z to a-z, up to the first zero byte.
std::string lowerCaseName(std::string_view name);

void registerOverlay(const GuestOverlayTable& overlay);
// A deque, so that a pointer to a registered overlay stays valid when more
// are registered.
const std::deque<GuestOverlayTable>& registeredOverlays();

// The lookup inside one overlay, overlay hooks applied; null when pc has no
// function there.
GuestFunction findOverlayFunction(const GuestOverlayTable* overlay, uint32_t pc);

void registerFunctionOverride(uint32_t guestPc, GuestFunction function);
void registerRangeFunctionHook(uint32_t start, uint32_t end, GuestFunction hooked, GuestFunction replacement);
void registerOverlayFunctionHook(std::string_view overlayName, GuestFunction hooked, GuestFunction replacement);
const std::vector<FunctionOverride>& functionOverrides();
const std::vector<RangeFunctionHook>& rangeFunctionHooks();
const std::vector<OverlayFunctionHook>& overlayFunctionHooks();

// Writes function into the main table's slot of guestPc; refused (false, one
// "[function-table]" line) for an unaligned pc or one outside the table.
bool replaceMainTableFunction(uint32_t guestPc, GuestFunction function);

// Writes every function override and range hook into the main table; run once
// while the runtime initialises.
void applyMainTableHooks();

void registerStateExtension(const StateExtension& extension);
std::vector<StateExtension> snapshotStateExtensions();
