/*
 * Checks how boot file names become keys, then how a table finds titles by exact key; lookups by
 * file name go through the conversion first.
 */
#include "host/title_database.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(TitleKeyFromElfName, TurnsBootFileNamesIntoKeys) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"ABCD_123.45", "ABCD-12345"},
      {"abcd_123.45", "ABCD-12345"},
      {"ABCD-12345", "ABCD-12345"},
      {"ABCD.12E", "ABCD12E"},
      {"A_B_C.D.E", "A-B_CD.E"},
      {"A.B.C", "AB.C"},
      {"", ""},
      {"\xe9x_1.2", "\xe9X-12"},
  };
  for (const auto& row : cases) EXPECT_EQ(titleKeyFromElfName(row.name), row.key) << row.name;
}

TEST(KnownTitleTable, FirstRowWinsAndMatchesAreExact) {
  constexpr std::array<KnownTitleRow, 4> rows{{
      {"QZRX-00001", "Lantern Orchard (Europe)"},
      {"QZRX01E", "Copper Tide (USA) (Rev 1)"},
      {"QZRX-00001", "Second Lantern (Japan)"},
      {"?", "Unknown Serial (Europe)"},
  }};
  const KnownTitleTable table{rows};
  EXPECT_STREQ(table.find("QZRX-00001"), "Lantern Orchard (Europe)");
  EXPECT_STREQ(table.find(titleKeyFromElfName("qzrx.01e")), "Copper Tide (USA) (Rev 1)");
  // Lookup neither folds case nor accepts a prefix, so names must be converted beforehand.
  EXPECT_EQ(table.find("qzrx-00001"), nullptr);
  EXPECT_EQ(table.find("QZRX-0000"), nullptr);
  EXPECT_EQ(lookupKnownTitle("QZRX-00001"), nullptr);
}

// KOVA.04E becomes KOVA04E and KOVA_04.E becomes KOVA-04E, so both keys must be known;
// KOVA_04E.ELF becomes KOVA-04EELF, which matches nothing.
TEST(KnownTitleTable, ShipsTheGameThisBuildRuns) {
  const struct {
    const char* bootFile;
    const char* title;
  } cases[] = {
      {"KOVA.04E", "Pellowmire (Europe)"},
      {"kova.04e", "Pellowmire (Europe)"},
      {"KOVA_04.E", "Pellowmire (Europe)"},
      {"KOVA.04U", nullptr},
      {"KOVA_04E.ELF", nullptr},
  };
  for (const auto& row : cases) {
    const char* found = lookupKnownTitle(titleKeyFromElfName(row.bootFile));
    if (row.title == nullptr) {
      EXPECT_EQ(found, nullptr) << row.bootFile;
    } else {
      EXPECT_STREQ(found, row.title) << row.bootFile;
    }
  }
}

}  // namespace
