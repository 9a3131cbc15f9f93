#pragma once
// The virtual files of the boot ROM device "rom0:".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Drops a leading "rom0:" (any case) and every leading slash or backslash,
// turns backslashes into slashes and lower-cases ASCII.
std::string normalizeRomName(std::string_view name);

class RomFileRegistry {
public:
    // Starts with the default file set ("ROMVER").
    RomFileRegistry();

    // A new boot ELF starts again from the default file set.
    void configureForElf();

    // Copies the file's contents into `out`; false with `out` empty when absent.
    bool lookup(const char* name, size_t length, std::vector<uint8_t>& out) const;

private:
    void installDefaultFiles();
    void install(std::string_view name, std::string_view contents);

    std::unordered_map<std::string, std::vector<uint8_t>> files;
};
