#pragma once
// RUNTIME_LOG: the process-wide ring of the most recent log lines, which the
// debugger's log tab shows. Created on first use; one mutex guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct RuntimeLogEntry {
    uint64_t sequence;
    std::string text;
};

class RuntimeLogRing {
public:
    static constexpr size_t kCapacity = 4096;

    // Nothing is kept while capture is paused; past the capacity the oldest
    // lines go.
    void append(std::string_view line);
    void setCapturePaused(bool paused);
    std::vector<RuntimeLogEntry> entries() const;

private:
    mutable std::mutex mutex;
    std::deque<RuntimeLogEntry> lines;
    uint64_t nextSequence = 0;
    bool capturePaused = false;
};

RuntimeLogRing& runtimeLogRing();
inline void appendRuntimeLog(std::string_view line) { runtimeLogRing().append(line); }
