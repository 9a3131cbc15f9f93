#include "debugger/runtime_log.h"

void RuntimeLogRing::append(std::string_view line) {
    std::lock_guard lock(mutex);
    if (capturePaused) {
        return;
    }
    lines.push_back({nextSequence++, std::string(line)});
    while (lines.size() > kCapacity) {
        lines.pop_front();
    }
}

void RuntimeLogRing::setCapturePaused(bool paused) {
    std::lock_guard lock(mutex);
    capturePaused = paused;
}

std::vector<RuntimeLogEntry> RuntimeLogRing::entries() const {
    std::lock_guard lock(mutex);
    return {lines.begin(), lines.end()};
}

RuntimeLogRing& runtimeLogRing() {
    static RuntimeLogRing ring;
    return ring;
}
