// raylib's log: one line per message, prefixed with its level, filtered by the log level.
#include <cstdarg>
#include <cstdio>

#include "rl/raylib.h"

namespace {

int minimumLevel = LOG_INFO;

const char* levelPrefix(int level) {
    switch (level) {
        case LOG_TRACE: return "TRACE: ";
        case LOG_DEBUG: return "DEBUG: ";
        case LOG_INFO: return "INFO: ";
        case LOG_WARNING: return "WARNING: ";
        case LOG_ERROR: return "ERROR: ";
        case LOG_FATAL: return "FATAL: ";
        default: return "";
    }
}

}  // namespace

extern "C" {

void SetTraceLogLevel(int logLevel) { minimumLevel = logLevel; }

void TraceLog(int logLevel, const char* text, ...) {
    if (logLevel < minimumLevel) return;
    char line[1024];
    va_list arguments;
    va_start(arguments, text);
    std::vsnprintf(line, sizeof(line), text, arguments);
    va_end(arguments);
    std::printf("%s%s\n", levelPrefix(logLevel), line);
    std::fflush(stdout);
}

}  // extern "C"
