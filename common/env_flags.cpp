/*
 * Reads on/off switches from environment variables, all through one shared test.
 */
#include "common/env_flags.h"

#include <cstdlib>

bool envFlag(const char* name) {
  const char* value = std::getenv(name);
  // Only the first character counts: "01" is off, "false" is on.
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool isHeadless() { return envFlag("VORLANE_HEADLESS"); }

bool isProfilingEnabled() { return envFlag("VORLANE_PROFILE"); }

bool isDiagnosticOutputOn() { return isProfilingEnabled() || envFlag("VORLANE_VERBOSE_LOGS"); }
