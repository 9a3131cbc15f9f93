/*
 * Builds the command-line help as one string and writes it to a stream. The option rows and
 * headings sit in one table, which usageText walks in order, padding the option rows into two
 * columns and printing the headings flush left. The hotkey list and the line about the settings
 * file follow. Only printUsage looks up the real settings path; usageText depends on nothing but
 * its argument, so the same path gives the same text.
 */
#include "host/usage_text.h"

#include <algorithm>
#include <string_view>

#include "host/settings_file.h"

namespace {

// Both views point at string literals in the table, which live as long as the program, so no row
// owns or copies its text.
struct UsageLine {
  std::string_view synopsis;  // empty for a heading
  std::string_view text;
};

// Descriptions start in column 29; a synopsis too long for that gets one space.
constexpr size_t kSynopsisWidth = 26;

// Rows print in this order, and a heading covers the rows after it up to the next heading. The
// first group has no heading row because usageText writes that one itself. Defaults and ranges are
// plain words here, not taken from the code that applies them, so a change there has to be
// repeated in the row.
constexpr UsageLine kUsageLines[] = {
    {"-h, --help", "Show this help message and exit"},
    {"--fps <N>", "Host display FPS cap (0=uncapped or 15..1000; default: 60)"},
    {"--max-fps <N>", "Alias for --fps"},
    {"--vsync / --no-vsync", "Hint GPU VSync during windowed presentation"},
    {"--filter <mode>", "Display scaling filter: sharp (default), bilinear, or nearest"},
    {"--frame-interp <mode>", "3D GPU motion-compensated frame interpolation: off (default), 60 (or on), auto"},
    {"--sharpness <0..100>", "CAS sharpening strength percentage (default: 28)"},
    {"--dither / --no-dither", "Enable/disable interleaved gradient noise deband dithering (default: on)"},
    {"--gamma <0.80..1.30>", "Display gamma curve adjustment (default: 1.00)"},
    {"--post-fx <mode>", "Post-processing preset: off (default), crt, or vibrant"},
    {"--pause-unfocused", "Pause emulation when game window loses focus (--no-pause-unfocused)"},
    {"--fast-forward-speed <2|3>", "Fast-forward multiplier for F4 / ` hold (default: 2)"},
    {"--gs <backend>", "GS rasterizer: auto (default, prefers Vulkan), vulkan, or cpu"},
    {"--gs-scale <1..4>", "Vulkan internal resolution scale (1x..4x, default 2x; scales X for widescreen)"},
    {"--msaa <1|2|4>", "Vulkan hardware MSAA samples (default: 4 when supported by GPU)"},
    {"--mipmaps / --no-mipmaps", "Auto-generated GPU mipmaps + trilinear filtering for 3D textures (default: on)"},
    {"--aniso <1|2|4|8|16>", "Hardware anisotropic filtering for 3D textures (default: 16 when supported)"},
    {"--texture-pack <dir>", "Load upscaled HD PNG texture overrides (<16hex>[_WxH].png) from directory"},
    {"--dump-textures <dir>", "Dump unique decoded PS2 textures as PNGs (<16hex>_WxH.png) to directory"},
    {"--aspect <mode>", "Display aspect ratio: 4:3 (default), 16:10, 16:9, 21:9 (3440x1440), or auto"},
    {"--hud-aspect <4:3|stretch>", "2D HUD/portraits/menus aspect in widescreen (default: 4:3)"},
    {"--resolution <WxH>", "Window/output resolution, e.g. 1920x1080, 2560x1440, or 3440x1440"},
    {"--window-size <WxH>", "Alias for --resolution (--res also accepted)"},
    {"--fullscreen", "Start in native borderless fullscreen (--no-fullscreen to override)"},
    {"--vsync-hz <N>", "Guest VBlank rate in Hz (30..120; 50=PAL native, 60=default smooth)"},
    {"--turbo", "Run guest execution unthrottled"},
    {"", "Audio options:"},
    {"--volume <0..100>", "Master audio volume percentage (default: 100)"},
    {"--mute / --no-mute", "Start muted or unmuted (toggle live with F3)"},
    {"--mute-unfocused", "Automatically mute audio when game window loses focus (--no-mute-unfocused)"},
    {"", "Input & persistence options:"},
    {"--control-preset <mode>", "Keyboard+mouse layout: classic (default) or kbm (LMB=Attack, Wheel=L1/R1, Tab=Map)"},
    {"--rumble / --no-rumble", "Enable/disable XInput gamepad vibration (default: on)"},
    {"--deadzone <0.0..0.5>", "Gamepad radial analog stick deadzone (default: 0.12)"},
    {"--mouse-camera", "Start with captured mouse-look camera (RMB hold always orbits)"},
    {"--mouse-sensitivity <F>", "Mouse-look sensitivity multiplier (0.1..5.0; default: 1.0)"},
    {"--mouse-invert-y", "Invert vertical mouse-look axis (--no-mouse-invert-y to override)"},
    {"--no-save-settings", "Do not write interactive changes to settings.ini"},
    {"--debug-ui", "Enable the ImGui Runtime Debugger overlay (F1 toggles)"},
    {"--mc0 <dir>", "Virtual Memory Card 0 directory for shared TEWL saves"},
    {"--iso <path>", "Explicit PS2 disc ISO image path for CD/DVD streaming"},
};

// These continue a list that usageText starts on its "Hotkeys in window" line, so every entry but
// the last ends in a comma; an entry added at the end needs one put on the entry before it.
constexpr std::string_view kHotkeyLines[] = {
    "F2 Settings Menu (Display, Audio & FX, Controls + Remapper),",
    "F3 Mute Audio, F4 Toggle Fast-Forward (or hold `), Ctrl+F4 Frame Interp,",
    "F5 Mouse Camera (or hold RMB), F6 MSAA (1x/2x/4x),",
    "F7 Aspect (4:3/16:10/16:9/21:9/Auto), F8 GPU Scale (1x..4x),",
    "F9 FPS Cap, F10 Filter (Sharp/Bilinear/Nearest), F11/Alt+Enter Fullscreen,",
    "F12 Save Screenshot (PNG)",
};

// Two spaces of indent plus the 26-wide synopsis field put the description in its column: "--fps
// <N>" has 9 characters and is followed by 17 spaces.
void appendOptionLine(std::string& text, const UsageLine& line) {
  text.append("  ");
  text.append(line.synopsis);
  // The inner min keeps the unsigned subtraction from wrapping to a huge count when a synopsis is
  // longer than the field. The outer max still leaves a gap: "--fast-forward-speed <2|3>" fills
  // all 26 characters, the difference is 0, and one space is written.
  text.append(std::max<size_t>(1, kSynopsisWidth - std::min(kSynopsisWidth, line.synopsis.size())), ' ');
  text.append(line.text);
  text.push_back('\n');
}

}  // namespace

std::string usageText(const std::filesystem::path& settingsPath) {
  std::string text = "Usage: vorlane-pellowmire-recomp [options] [elf_path]\n";
  text.append("Runtime display & timing options:\n");
  for (const UsageLine& line : kUsageLines) {
    // A heading goes out without indent or padding; sent through appendOptionLine it would land in
    // the description column.
    if (line.synopsis.empty()) {
      text.append(line.text);
      text.push_back('\n');
    } else {
      appendOptionLine(text, line);
    }
  }
  text.append("Hotkeys in window: F1 Quick Save, Shift+F1 Quick Load, Ctrl+1..5 Select Save Slot,\n");
  for (std::string_view hotkeys : kHotkeyLines) {
    // 19 is the length of "Hotkeys in window: ", so the further rows line up under the first
    // hotkey. Rewording that prefix means changing this number too.
    text.append(19, ' ');
    text.append(hotkeys);
    text.push_back('\n');
  }
  text.append("Settings file: ");
  // An empty path is a normal case here, and the words take the path's place so that the sentence
  // still reads whole.
  text.append(settingsPath.empty() ? "none kept without a home folder" : settingsPath.string());
  text.append(" (CLI flags always override)\n");
  return text;
}

void printUsage(std::ostream& out) { out << usageText(settingsFilePath()); }
