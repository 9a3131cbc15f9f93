#pragma once

struct HostControls;

// F12: the window as drawn so far (the picture without the overlays) as a
// PNG under "screenshots" in the user-data folder, named in the message.
void takeScreenshot(HostControls& controls);
