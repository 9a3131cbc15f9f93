#pragma once
// RUNTIME_LOG: a log line written to standard error and kept in the
// process-wide ring of the most recent lines, which the debugger's Logs tab
// shows. The ring is created on first use; one mutex guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sstream>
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

    // Empty lines and lines arriving while capture is paused are not kept and
    // use up no sequence number; past the capacity the oldest lines go.
    void append(std::string_view line);
    void setCapturePaused(bool paused);
    bool isCapturePaused() const;
    // Oldest first.
    std::vector<RuntimeLogEntry> entries() const;
    // Sequence numbers keep counting after a clear.
    void clear();

private:
    mutable std::mutex mutex;
    std::deque<RuntimeLogEntry> lines;
    uint64_t nextSequence = 1;
    bool capturePaused = false;
};

RuntimeLogRing& runtimeLogRing();
inline std::vector<RuntimeLogEntry> snapshotRuntimeLog() { return runtimeLogRing().entries(); }
inline void clearRuntimeLog() { runtimeLogRing().clear(); }

// The message exactly as built to standard error, then into the ring.
void writeRuntimeLog(const std::string& message);

// The caller builds the message by stream insertion and adds its own line
// feed when it wants one: RUNTIME_LOG("[VU0] pc=0x" << std::hex << pc << "\n").
#define RUNTIME_LOG(message)                        \
    do {                                            \
        std::ostringstream runtimeLogMessage;       \
        runtimeLogMessage << message;               \
        writeRuntimeLog(runtimeLogMessage.str());   \
    } while (0)
