#pragma once

class PS2Runtime;

// Initialises the runtime with the settings of the environment and the key
// bindings of "settings.ini" (unless a headless run names no settings file);
// a window then gets its frame pacing and its title. False when the
// runtime's initialisation fails.
bool initializeRuntime(PS2Runtime& runtime, const char* title);
