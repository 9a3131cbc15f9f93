#pragma once

// Installs the crash report of the process: an unhandled host fault writes
// "[CRASH][<titleWord>]" lines to stderr before the process ends. A null or
// empty title word reads "TEWL". Only the first call installs anything.
void installCrashExceptionFilter(const char* titleWord);
