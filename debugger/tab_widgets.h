#pragma once
// What every debugger tab draws with: printf-style text, section headings,
// notes, tables with the shared flags, and the dump action the Logs and GS
// tabs share.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A bracketed label set into a horizontal rule.
void sectionHeading(const char* label);
// Dimmed text.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Resizable, row backgrounds, inner and outer borders both ways.
inline constexpr ImGuiTableFlags kStandardTableFlags =
    ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
inline constexpr ImGuiTableFlags kScrollingTableFlags = kStandardTableFlags | ImGuiTableFlags_ScrollY;

// Begins the table, declares its columns and draws the header row; when it
// returns true the caller fills rows and ends the table.
bool beginTable(const char* id, std::initializer_list<const char*> columns, ImGuiTableFlags flags = kStandardTableFlags,
                float outerHeight = 0.0f);
// One row of text cells.
void tableRow(std::initializer_list<std::string_view> cells);
void tableRow(std::span<const std::string> cells);

// "0x%08X", the house form of addresses and register words.
std::string hexWord(uint32_t value);
// Each byte as "%02X" followed by one blank.
std::string hexBytesWithBlanks(const uint8_t* bytes, size_t count);

// A dump button's outcome, kept for the whole run.
struct DumpRecord {
    std::string lastPath;
    std::string error;
};
// Takes the next dump name for prefix and frame and runs the writer on it; a
// written dump's path becomes the last path and goes to the clipboard.
void runDump(DumpRecord& record, std::string_view prefix, uint32_t frame,
             const std::function<bool(const std::filesystem::path&, std::string&)>& write);
// "Last dump..." and "Dump failed: ..." lines of a dump record.
void drawDumpRecord(const DumpRecord& record, const char* lastDumpFormat);
