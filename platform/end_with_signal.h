#pragma once
// Ends the process with a signal's default action, so the parent sees how it
// died; async-signal-safe, for use inside a handler of that signal.

namespace platform {

[[noreturn]] void endWithSignal(int signalNumber);

}  // namespace platform
