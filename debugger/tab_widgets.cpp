/*
 * Holds the text formatting, table and dump helpers that the debugger tabs draw with. Both
 * printf-style entry points go through one formatter that sizes its result first, so text is not
 * cut to a fixed buffer. The table helpers expect beginTable to succeed before rows are added, and
 * the caller ends the table.
 */
#include "debugger/tab_widgets.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "debugger/debug_dumps.h"
#include "debugger/imgui_shims.h"

namespace {

const ImVec4 kFailureColour(1.0f, 0.35f, 0.35f, 1.0f);

std::string formatList(const char* format, va_list arguments) {
    va_list measured;
    // Measuring uses up a va_list, so it runs on a copy and leaves the original for the second
    // pass.
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is for the terminator, which lands on the string's own.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

}  // namespace

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatList(format, arguments);
    va_end(arguments);
    return text;
}

void sectionHeading(const char* label) { imgui_shim::SeparatorText(label); }

void note(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatList(format, arguments);
    va_end(arguments);
    ImGui::TextDisabled("%s", text.c_str());
}

bool beginTable(const char* id, std::initializer_list<const char*> columns, ImGuiTableFlags flags, float outerHeight) {
    if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), flags, ImVec2(0.0f, outerHeight))) return false;
    for (const char* column : columns) ImGui::TableSetupColumn(column);
    ImGui::TableHeadersRow();
    return true;
}

void tableRow(std::initializer_list<std::string_view> cells) {
    ImGui::TableNextRow();
    for (std::string_view cell : cells) {
        ImGui::TableNextColumn();
        // A view need not end in a null character, so the end is passed explicitly.
        ImGui::TextUnformatted(cell.data(), cell.data() + cell.size());
    }
}

void tableRow(std::span<const std::string> cells) {
    ImGui::TableNextRow();
    for (const std::string& cell : cells) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(cell.c_str());
    }
}

std::string hexWord(uint32_t value) { return formatText("0x%08X", value); }

std::string hexBytesWithBlanks(const uint8_t* bytes, size_t count) {
    std::string text;
    // Three characters per byte: 4 bytes make 12, including the trailing blank.
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) text += formatText("%02X ", bytes[i]);
    return text;
}

void runDump(DumpRecord& record, std::string_view prefix, uint32_t frame,
             const std::function<bool(const std::filesystem::path&, std::string&)>& write) {
    // Both fields describe the latest attempt only: a failure clears the old path, and a new
    // attempt clears the old error.
    record.error.clear();
    std::filesystem::path path;
    try {
        path = debugDumpPath(prefix, frame);
    } catch (const std::exception& failure) {
        record.error = failure.what();
        record.lastPath.clear();
        return;
    }
    if (!write(path, record.error)) {
        record.lastPath.clear();
        return;
    }
    record.lastPath = path.string();
    ImGui::SetClipboardText(record.lastPath.c_str());
}

// The format must take exactly one string argument, the path.
void drawDumpRecord(const DumpRecord& record, const char* lastDumpFormat) {
    if (!record.lastPath.empty()) note(lastDumpFormat, record.lastPath.c_str());
    if (!record.error.empty()) ImGui::TextColored(kFailureColour, "Dump failed: %s", record.error.c_str());
}
