#pragma once

// Switches that every layer reads from the environment. Each reads the
// variable on every call.

// Set when the variable exists, is non-empty and does not begin with "0".
bool envFlag(const char* name);
bool isHeadless();
bool isProfilingEnabled();
// VORLANE_PROFILE or VORLANE_VERBOSE_LOGS: the switch of informational lines.
bool isDiagnosticOutputOn();
