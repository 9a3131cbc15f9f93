#pragma once
// The "Logs" tab over the RUNTIME_LOG ring: a filter, clipboard copy, the
// log dump and the table of lines.

#include <string>
#include <vector>

#include "debugger/runtime_log.h"

struct ImGuiTextFilter;

// The entries a filter passes (every entry without terms), newest first
// when latestFirst is set.
std::vector<RuntimeLogEntry> visibleLogEntries(const std::vector<RuntimeLogEntry>& entries,
                                               const ImGuiTextFilter& filter, bool latestFirst);
// "<seq>\t<text>" lines, each ended by a line feed unless the text has one.
std::string logCopyText(const std::vector<RuntimeLogEntry>& entries);

void drawLogsTab();
