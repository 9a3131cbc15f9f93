#pragma once

#include <string>

class PS2Runtime;
struct DebugUiState;

// "Halvorsund | " with the known title of the boot file and its name, or the
// name alone when the title table does not know it.
std::string bootWindowTitle(const std::string& elfFileName);

// The terminate handler: reports the exception being handled on stderr, then aborts.
[[noreturn]] void onTerminate();

// The instruction sets the program is built to use.
struct HostCpuFeatures {
  bool avx2 = false;
  bool fma = false;
};

// The one-line message naming what the processor lacks ("[startup] ...");
// empty when it has everything.
std::string missingCpuFeaturesMessage(HostCpuFeatures features);

// Hands the runtime the debugger's overlay callbacks over state when
// ZUNO_DEBUG_UI is set; true when it did.
bool attachDebuggerIfRequested(PS2Runtime& runtime, DebugUiState& state);
