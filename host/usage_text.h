#pragma once

#include <filesystem>
#include <ostream>
#include <string>

// The usage text, ending with the given settings file path, or with the
// words that none is kept when the path is empty.
std::string usageText(const std::filesystem::path& settingsPath);

// Writes the usage text with the current settings file path; the caller flushes.
void printUsage(std::ostream& out);
