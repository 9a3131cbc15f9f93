#pragma once
// The bridge between the host and the game thread for save states: the host
// posts a request, the game thread takes it between time slices, runs it
// with the host threads parked (or retries it later, or gives up), and
// reports through the status mailbox, standard error and the light bar.

#include <filesystem>
#include <string>
#include <string_view>

class PS2Runtime;

// Under the mailbox mutex: the text and flag, and a new sequence number.
void postStatusMessage(PS2Runtime& runtime, std::string_view text, bool ok);

// "Slot 3" for slot3.ps2state; the stem itself otherwise, "State" for none.
std::string saveStateLabel(const std::filesystem::path& path);

// A blocked request is tried again on later passes of the scheduler loop,
// at most this many times.
inline constexpr int32_t kSaveStateRetryLimit = 64;
