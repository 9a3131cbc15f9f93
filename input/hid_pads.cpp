/*
 * Passes each request on to the HID reader in the host input sources, looked up anew on every
 * call, so a replaced reader is used from the next request on.
 */
#include "input/hid_pads.h"

#include "input/host_input_sources.h"

namespace {

HidPadReader* reader() { return hostInputSources().hid; }

}  // namespace

void hidPadStart() {
  if (HidPadReader* hid = reader()) hid->start();
}

bool hidPadGetState(int slot, HidPadState& state) {
  // Cleared first, so the caller gets a neutral state when there is no reader.
  state = HidPadState{};
  HidPadReader* hid = reader();
  return hid != nullptr && hid->getState(slot, state);
}

bool hidPadAnyConnected() {
  HidPadReader* hid = reader();
  return hid != nullptr && hid->anyConnected();
}

void hidPadSetRumble(int slot, uint8_t small, uint8_t large) {
  if (HidPadReader* hid = reader()) hid->setRumble(slot, small, large);
}

void hidPadSetLightBar(int r, int g, int b, int durationMs) {
  if (HidPadReader* hid = reader()) hid->setLightBar(r, g, b, durationMs);
}

void hidPadStopOutputs() {
  if (HidPadReader* hid = reader()) hid->stopOutputs();
}
