#pragma once
// The guest's directory table: 64-byte entries with local-time dates, the
// sizes and attributes of the card's files and folders, chosen by a mask
// with "?" and "*".

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

struct McDateTime {
  uint8_t reserved = 0;
  uint8_t second = 0;
  uint8_t minute = 0;
  uint8_t hour = 0;
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
};

struct McDirEntry {
  McDateTime created;
  McDateTime modified;
  uint32_t size = 0;
  uint16_t attributes = 0;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t reserved3 = 0;
  char name[32] = {};
};
static_assert(sizeof(McDateTime) == 8 && sizeof(McDirEntry) == 64 && std::is_trivially_copyable_v<McDirEntry>);

inline constexpr uint16_t kMcFileAttributes = 0x8093;
inline constexpr uint16_t kMcFolderAttributes = 0x80A3;

// Bytes compared exactly; "?" takes one byte and "*" any run.
bool mcWildcardMatch(const std::string& mask, const std::string& name);

// Local time; all zero when the time cannot be converted.
McDateTime mcToDateTime(std::time_t seconds);

// Appends "." or ".." with the listing's time when the mask matches it.
void mcAddSyntheticEntry(const std::string& mask, std::time_t now, std::vector<McDirEntry>& entries,
                         const std::string& name);

// ASCII case-blind name order, a prefix first.
bool mcDirEntryLess(const std::filesystem::directory_entry& left, const std::filesystem::directory_entry& right);
