/*
 * Holds the files of the "rom0:" device in memory, under normalized names. Storing and looking up
 * both go through normalizeRomName, which is what makes different spellings meet. The constructor
 * and configureForElf both leave the default files in place.
 */
#include "cdvd/rom0_files.h"

namespace {

constexpr std::string_view kDevicePrefix = "rom0:";

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithDevicePrefix(std::string_view name) {
    if (name.size() < kDevicePrefix.size()) {
        return false;
    }
    for (size_t i = 0; i < kDevicePrefix.size(); ++i) {
        if (asciiLower(name[i]) != kDevicePrefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string normalizeRomName(std::string_view name) {
    // The prefix goes first and the slashes after it, so "rom0:\ROMVER" becomes "romver".
    if (startsWithDevicePrefix(name)) {
        name.remove_prefix(kDevicePrefix.size());
    }
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
        name.remove_prefix(1);
    }
    std::string normalized;
    normalized.reserve(name.size());
    for (char c : name) {
        normalized.push_back(c == '\\' ? '/' : asciiLower(c));
    }
    return normalized;
}

RomFileRegistry::RomFileRegistry() { installDefaultFiles(); }

void RomFileRegistry::configureForElf() {
    files.clear();
    installDefaultFiles();
}

bool RomFileRegistry::lookup(const char* name, size_t length, std::vector<uint8_t>& out) const {
    // Cleared first, so a failed lookup leaves no bytes of an earlier one behind.
    out.clear();
    if (name == nullptr && length != 0) {
        return false;
    }
    const auto found = files.find(normalizeRomName(std::string_view(name, length)));
    if (found == files.end()) {
        return false;
    }
    // A copy: the caller may change it or keep it after the registry is refilled.
    out = found->second;
    return true;
}

void RomFileRegistry::installDefaultFiles() {
    // The ROM version file: version 0200, region code A, console C, date 2004-06-14.
    install("ROMVER", "0200AC20040614");
}

void RomFileRegistry::install(std::string_view name, std::string_view contents) {
    // A file whose normalized name is already there is replaced.
    files[normalizeRomName(name)] = std::vector<uint8_t>(contents.begin(), contents.end());
}
