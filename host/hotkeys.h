#pragma once
// The keys of one windowed frame, read after the host input was polled:
// a binding being captured first, then the hotkeys, then the open overlay's
// navigation. Keys come from the input module's window source, so tests
// drive the same step with a fake.

struct HostControls;
struct PadMenuNavigation;
class WindowInput;

void handleHostKeys(HostControls& controls, WindowInput& keys, const PadMenuNavigation& pad, bool padMenuRequest);
