#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// "settings.ini": the user's display, audio and input choices between runs.
// It is the weakest source of settings: its values go only into variables
// that are unset or empty, before the command line overwrites its own.

struct PersistentSettings {
  std::string aspect = "4:3";
  std::string hud_aspect = "4:3";
  std::string gs_backend = "auto";
  int32_t gs_scale = 2;
  int32_t msaa = 4;
  bool mipmaps = true;
  int32_t aniso = 16;
  std::string filter = "sharp";
  int32_t fps = 60;
  bool vsync = true;
  int32_t vsync_hz = 60;
  bool fullscreen = false;
  std::string window_size;
  std::string texture_pack;
  std::string frame_interp = "off";
  int32_t sharpness = 28;
  bool dither = true;
  float gamma = 1.0f;
  std::string post_fx = "off";
  bool pause_unfocused = false;
  int32_t fast_forward_speed = 2;
  int32_t volume = 100;
  bool muted = false;
  bool mute_unfocused = false;
  bool rumble = true;
  bool mouse_camera = false;
  float mouse_sensitivity = 1.0f;
  bool mouse_invert_y = false;
  float deadzone = 0.12f;
  std::string control_preset = "classic";
  // Key bindings the user changed: action name to key names joined by ",".
  std::map<std::string, std::string> controls;
};

// VORLANE_SETTINGS_PATH when set, else "settings.ini" in the user-data
// folder; empty without one, when no settings are kept (never a file in the
// working folder). Nothing is checked.
std::filesystem::path settingsFilePath();

// Removes the "settings.ini.<pid>-<n>.tmp" files that killed saves of ended
// processes left beside the settings file. For the start of the program.
void removeSettingsTemporariesOfEndedProcesses();

// False for a headless run unless VORLANE_SETTINGS_PATH names a file: test
// runs must not pick up the user's own settings.
bool shouldReadSettingsFile();

// A line the reader refused: its number (from 1), the key ("" when the line
// has none) and why.
struct SettingsLineProblem {
  size_t line = 0;
  std::string key;
  std::string reason;
};

// Reads the file's accepted values into settings, leaving the other fields as
// they are, and notes every line it refuses when asked to. False only when the
// file cannot be opened or read (a FIFO, device, socket or folder is refused
// unopened), with why in *failure when it is given.
bool readSettingsFile(const std::filesystem::path& path, PersistentSettings& settings,
                      std::vector<SettingsLineProblem>* problems = nullptr,
                      platform::FileOpenFailure* failure = nullptr);

// Parses settings text; the reader of the file uses it.
void parseSettingsText(std::string_view text, PersistentSettings& settings,
                       std::vector<SettingsLineProblem>* problems = nullptr);

// The one "[settings] " line that names the file, the line and the key.
std::string settingsProblemLine(const std::filesystem::path& path, const SettingsLineProblem& problem);

// Reads the file into a fresh record, writes a line to report for each line
// it refuses, and exports the rest into every settings variable that is unset
// or empty. Returns whether the file was read; an empty path reads nothing.
// A file that is there but cannot be read (a FIFO, a denied permission, an
// I/O error) is named in one line and turns saving off for the run
// (VORLANE_NO_SAVE_SETTINGS), so that it is never written over.
bool loadPersistentSettings(const std::filesystem::path& path, std::ostream& report);

// The whole file as savePersistentSettings writes it.
std::string formatSettingsText(const PersistentSettings& settings);

// Creates the folder when needed and replaces the file atomically. A failed
// save leaves the old file as it was; an empty path saves nothing.
bool savePersistentSettings(const std::filesystem::path& path, const PersistentSettings& settings);
