/*
 * Sends each log message to standard error and then to a bounded ring, whose methods take its
 * mutex so that threads may log while the debugger reads a copy.
 */
#include "debugger/runtime_log.h"

#include <cstdio>

void RuntimeLogRing::append(std::string_view line) {
    if (line.empty()) return;
    std::lock_guard lock(mutex);
    if (capturePaused) return;
    lines.push_back({nextSequence++, std::string(line)});
    while (lines.size() > kCapacity) lines.pop_front();
}

void RuntimeLogRing::setCapturePaused(bool paused) {
    std::lock_guard lock(mutex);
    capturePaused = paused;
}

bool RuntimeLogRing::isCapturePaused() const {
    std::lock_guard lock(mutex);
    return capturePaused;
}

std::vector<RuntimeLogEntry> RuntimeLogRing::entries() const {
    std::lock_guard lock(mutex);
    return {lines.begin(), lines.end()};
}

void RuntimeLogRing::clear() {
    std::lock_guard lock(mutex);
    lines.clear();
}

RuntimeLogRing& runtimeLogRing() {
    static RuntimeLogRing ring;
    return ring;
}

void writeRuntimeLog(const std::string& message) {
    // Written by length, so percent signs pass through unchanged. Pausing capture affects the ring
    // alone; standard error still gets the message.
    std::fwrite(message.data(), 1, message.size(), stderr);
    runtimeLogRing().append(message);
}
