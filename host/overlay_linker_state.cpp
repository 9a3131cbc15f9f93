/*
 * Gives each thread its own hook bookkeeping and converts part of it to and from a small versioned
 * record. The record carries the draw nesting and two anchors but no slots, and
 * overlayLinkerIsIdle reports whether any slot is still open. Loading parses the whole record into
 * locals first, so a rejected one changes neither the state nor the caller's offset.
 */
#include "host/overlay_linker_state.h"

#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kSavedVersion = 2;

// Values are packed in host byte order with no padding, so a version 2 record takes 18 bytes. The
// second anchor sits 13 bytes in, unaligned for a float, which is why both directions use memcpy.
template <typename Value>
void append(std::vector<uint8_t>& out, Value value) {
  const size_t at = out.size();
  out.resize(at + sizeof(Value));
  std::memcpy(out.data() + at, &value, sizeof(Value));
}

// Bounded reads over one saved record; a failed read leaves the cursor alone.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t offset;

  template <typename Value>
  std::optional<Value> next() {
    // Subtracting cannot wrap as long as offset <= size, which loadOverlayLinkerState checks
    // before it builds the reader.
    if (size - offset < sizeof(Value)) return std::nullopt;
    Value value;
    std::memcpy(&value, data + offset, sizeof(Value));
    offset += sizeof(Value);
    return value;
  }

  std::optional<uint8_t> nextBool() {
    const auto value = next<uint8_t>();
    // A flag byte above 1 fails the load instead of being taken as true.
    if (!value || *value > 1) return std::nullopt;
    return value;
  }
};

}  // namespace

OverlayLinkerState& overlayLinkerState() {
  // Saving, loading and the idle test see only the calling thread's copy, so they must run on the
  // thread whose state is meant.
  thread_local OverlayLinkerState state;
  return state;
}

bool overlayLinkerIsIdle() {
  const OverlayLinkerState& state = overlayLinkerState();
  for (const ViewSetupSlot& slot : state.viewSlots) {
    if (slot.active != 0) return false;
  }
  for (const ViewScaleSlot& slot : state.scaleSlots) {
    if (slot.active != 0) return false;
  }
  return true;
}

void saveOverlayLinkerState(std::vector<uint8_t>& out) {
  const OverlayLinkerState& state = overlayLinkerState();
  append(out, kSavedVersion);
  append(out, state.drawNesting);
  append(out, state.anchorX1);
  // Reduced to 0 or 1 because nextBool refuses other values when the record is loaded.
  append<uint8_t>(out, state.anchorX1Valid != 0 ? 1 : 0);
  append(out, state.anchorX2);
  append<uint8_t>(out, state.anchorX2Valid != 0 ? 1 : 0);
}

bool loadOverlayLinkerState(const uint8_t* data, size_t size, size_t& offset) {
  if (data == nullptr || offset > size) return false;
  Reader reader{data, size, offset};
  const auto version = reader.next<uint32_t>();
  if (!version || (*version != 1 && *version != 2)) return false;
  const auto depth = reader.next<int32_t>();
  const auto anchorX1 = reader.next<float>();
  const auto anchorX1Valid = reader.nextBool();
  if (!depth || !anchorX1 || !anchorX1Valid) return false;
  // Version 1 records end after the first anchor's flag, so these values stand in for the second
  // anchor, marked not valid.
  std::optional<float> anchorX2 = 256.0f;
  std::optional<uint8_t> anchorX2Valid = 0;
  if (*version == 2) {
    anchorX2 = reader.next<float>();
    anchorX2Valid = reader.nextBool();
    if (!anchorX2 || !anchorX2Valid) return false;
  }
  OverlayLinkerState& state = overlayLinkerState();
  // The record holds no slots, so any left open from before the load are dropped.
  for (ViewSetupSlot& slot : state.viewSlots) slot = ViewSetupSlot{};
  for (ViewScaleSlot& slot : state.scaleSlots) slot = ViewScaleSlot{};
  state.drawNesting = *depth;
  state.anchorX1 = *anchorX1;
  state.anchorX1Valid = *anchorX1Valid;
  state.anchorX2 = *anchorX2;
  state.anchorX2Valid = *anchorX2Valid;
  // Moved past the record only on success, so the caller can go on with what follows it.
  offset = reader.offset;
  return true;
}
