/*
 * Checks that rom0 names are normalized before lookup, so different spellings reach the same
 * in-memory file, and that a failed lookup leaves its output empty.
 */
#include "cdvd/rom0_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::vector<uint8_t> kRomVersion = {'0', '2', '0', '0', 'A', 'C', '2', '0', '0', '4', '0', '6', '1', '4'};

bool lookup(const RomFileRegistry& registry, const std::string& name, std::vector<uint8_t>& out) {
    return registry.lookup(name.data(), name.size(), out);
}

TEST(RomFileRegistryTest, RomVersionUnderEverySpelling) {
    const RomFileRegistry registry;
    // The device prefix is optional, case is ignored, and leading slashes of either kind are
    // dropped.
    for (const char* name : {"rom0:ROMVER", "ROMVER", "rom0:/romver", "\\ROMVER", "ROM0:\\/RomVer"}) {
        std::vector<uint8_t> contents;
        EXPECT_TRUE(lookup(registry, name, contents)) << name;
        EXPECT_EQ(contents, kRomVersion) << name;
    }
}

TEST(RomFileRegistryTest, UnknownNamesAreNotFoundAndEmptyTheOutput) {
    const RomFileRegistry registry;
    for (const char* name : {"rom0:", "", "rom0:OSDSYS", "rom0romver", "ROMVER2"}) {
        // Filled beforehand, so an empty result proves that the failed lookup cleared it.
        std::vector<uint8_t> contents = {1, 2, 3};
        EXPECT_FALSE(lookup(registry, name, contents)) << name;
        EXPECT_TRUE(contents.empty()) << name;
    }
}

TEST(RomFileRegistryTest, NormalizeRomName) {
    EXPECT_EQ(normalizeRomName("Rom0:\\\\Dir\\File.BIN"), "dir/file.bin");
    // Without the colon, "rom0" is an ordinary file name and is kept.
    EXPECT_EQ(normalizeRomName("rom0"), "rom0");
    EXPECT_EQ(normalizeRomName("rom0:"), "");
}

TEST(RomFileRegistryTest, ConfigureForElfKeepsTheDefaultFiles) {
    RomFileRegistry registry;
    registry.configureForElf();
    std::vector<uint8_t> contents;
    EXPECT_TRUE(lookup(registry, "ROMVER", contents));
    EXPECT_EQ(contents, kRomVersion);
}

}  // namespace
