/*
 * Checks sceMcGetDir against files made directly on the host, and the wildcard matcher on its own.
 * The list helper fills the table with 0xEE before each call and then decodes the names through
 * entry, so a field still holding 0xEE shows that the call did not write there. A result of zero
 * or more is a count of entries, a negative one an error.
 */
#include "persist/calls/card_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/persist/card_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace ps2_stubs;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr uint32_t kTable = 0x40000;

class CardListingTest : public CardTest {
 protected:
  // Lists the name into the table and answers the result; the listed names
  // are kept in `listed`.
  int32_t list(const std::string& name, int32_t maximum = 64, uint32_t table = kTable) {
    // Covers 64 entries of 64 bytes at kTable, whichever table address the call itself gets.
    std::memset(rdram.get() + kTable, 0xEE, 64 * 64);
    putString(kNameAddress, name);
    const int32_t result = mc(sceMcGetDir, {0, 0, kNameAddress, 0, maximum, table});
    listed.clear();
    // Names are decoded only when the call wrote to kTable; an error or another address leaves the
    // list empty.
    for (int32_t i = 0; i < result && table == kTable; ++i) listed.push_back(entry(i).name);
    return result;
  }
  McDirEntry entry(int index) const {
    McDirEntry out;
    std::memcpy(&out, rdram.get() + kTable + index * sizeof(McDirEntry), sizeof(out));
    return out;
  }

  std::vector<std::string> listed;
};

TEST_F(CardListingTest, ListingsChooseTheirEntries) {
  for (const char* name : {"b", "C", "A", "SAVE1", "SAVE2", "x.dat", ".dat", "abc"}) writeFile(card / name, "1");
  // These names differ only in case, so the single match for CASE/a?c shows that masks respect
  // case. The host file system must be case-sensitive to hold both.
  writeFile(card / "CASE" / "abc", "1");
  writeFile(card / "CASE" / "ABC", "1");
  writeFile(card / "FOLDER" / "inner", "22");
  writeFile(card / "b.ps2tmp", "t");
  writeFile(card / ".backups" / "b.20240101_000000_000.bak", "1");
  struct Case {
    const char* name;
    int32_t result;
    std::vector<std::string> names;
  };
  // The root holds eight plain files and two folders, which with the two dot entries makes 12; the
  // temporary file and the backup folder are not counted. Order ignores case, hence A, abc, b, C.
  // A plain folder name lists its contents. A missing last component gives 0, while a missing
  // parent or a hidden name gives -4.
  const Case cases[] = {
      {"*", 12, {".", "..", ".dat", "A", "abc", "b", "C", "CASE", "FOLDER", "SAVE1", "SAVE2", "x.dat"}},
      {"SAVE*", 2, {"SAVE1", "SAVE2"}},
      {"a?c", 1, {"abc"}},
      {"CASE/a?c", 1, {"abc"}},
      {"*.dat", 2, {".dat", "x.dat"}},
      {"FOLDER", 3, {".", "..", "inner"}},
      {"/FOLDER/*", 3, {".", "..", "inner"}},
      {"x.dat", 1, {"x.dat"}},
      {"", 12, {}},
      {"/NOPE", 0, {}},
      {"/NOPE/x", -4, {}},
      {"/.backups", -4, {}},
      {"/.backups/*", -4, {}},
      {"b.ps2tmp", -4, {}},
  };
  for (const Case& c : cases) {
    const int32_t result = list(c.name);
    EXPECT_EQ(result, c.result) << c.name;
    // A row without names checks the count alone, as the empty name does with 12.
    if (!c.names.empty()) {
      EXPECT_THAT(listed, ElementsAreArray(c.names)) << c.name;
    }
  }
}

TEST_F(CardListingTest, MaximumAndTableAddressLimitTheCopy) {
  for (int i = 0; i < 10; ++i) writeFile(card / ("F" + std::to_string(i)), "1");
  EXPECT_EQ(list("F*", 0), 0);
  EXPECT_EQ(list("F*", -3), 0);
  EXPECT_EQ(entry(0).size, 0xEEEEEEEEu) << "nothing was copied";
  EXPECT_EQ(list("F*", 2), 2);
  EXPECT_THAT(listed, ElementsAre("F0", "F1"));
  EXPECT_EQ(entry(2).size, 0xEEEEEEEEu) << "128 bytes were copied";
  EXPECT_EQ(list("F*", 64, 0), 10) << "table address 0 only counts";
  // One entry would fit at this address, but ten need 640 bytes.
  EXPECT_EQ(list("F*", 64, kMainRamSize - 64), -5) << "a table that leaves main RAM";
}

TEST_F(CardListingTest, EntriesCarrySizeAttributesNameAndDate) {
  const std::string longName(40, 'n');
  writeFile(card / longName, "12345");
  fs::create_directories(card / "DIR");
  writeFile(card / "BIG", "");
  // Sets the length without writing data, so a file system with sparse files needs hardly any
  // space for it.
  fs::resize_file(card / "BIG", 5ull << 30);
  std::tm local{};
  local.tm_year = 2024 - 1900;
  // Months count from 0 here, so 2 is March, which the entry stores as 3. The -1 below lets mktime
  // work out daylight saving time for that date.
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&local);
  const timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (card / "DIR").c_str(), times, 0), 0);

  // The entries are the two dots, BIG, DIR and the long name, which fixes the indexes used below.
  ASSERT_EQ(list("*"), 5);
  const McDirEntry dot = entry(0);
  EXPECT_EQ(dot.attributes, kMcFolderAttributes);
  EXPECT_EQ(dot.size, 0u);
  const McDirEntry big = entry(2);
  EXPECT_STREQ(big.name, "BIG");
  EXPECT_EQ(big.size, 1u << 30) << "the low 32 bits of 5 GiB";
  EXPECT_EQ(big.attributes, kMcFileAttributes);
  const McDirEntry dir = entry(3);
  EXPECT_EQ(dir.attributes, kMcFolderAttributes);
  // Seconds come first and the year last, low byte first: 2024 gives 232 and 7. The same bytes are
  // expected for the created and the modified date.
  const uint8_t date[8] = {0, 9, 7, 14, 5, 3, 2024 & 0xFF, 2024 >> 8};
  EXPECT_EQ(std::memcmp(&dir.created, date, 8), 0);
  EXPECT_EQ(std::memcmp(&dir.modified, date, 8), 0);
  const McDirEntry named = entry(4);
  // The name of 40 letters is cut to 31, leaving the last byte of the field for the terminator.
  EXPECT_EQ(std::string(named.name), longName.substr(0, 31));
  EXPECT_EQ(named.size, 5u);
  EXPECT_EQ(named.name[31], '\0');
  EXPECT_EQ(named.reserved1 | named.reserved2 | named.reserved3, 0u);
}

TEST_F(CardListingTest, WildcardsCompareBytesExactly) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  // In a*b*c the second star has to take "Yb", so stopping at the first possible b is not enough.
  // An empty mask matches only an empty name, and a star inside a name is an ordinary byte.
  const Case cases[] = {
      {"a?c", "abc", true},     {"a?c", "ABC", false}, {"*.dat", "x.dat", true}, {"*.dat", ".dat", true},
      {"*.dat", "x.da", false}, {"*", "", true},       {"", "", true},           {"", "a", false},
      {"a*b*c", "aXbYbc", true}, {"a**", "a", true},   {"*x", "abc", false},     {"*", "a*b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mcWildcardMatch(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

}  // namespace
