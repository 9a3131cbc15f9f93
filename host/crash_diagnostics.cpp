/*
 * Replaces a null or empty title word before installing the platform's handler.
 */
#include "host/crash_diagnostics.h"

#include "platform/platform.h"

void installCrashExceptionFilter(const char* titleWord) {
  platform::installCrashHandler(titleWord != nullptr && titleWord[0] != '\0' ? titleWord : "TEWL");
}
