#pragma once
// The "File/CD" and "PAD" tabs: the runtime's paths, the guest path
// resolver, open guest files, the disc drive and the memory cards; the pad
// ports and the scripted override.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cdvd/calls/disc_state.h"
#include "cdvd/ps2_vfs.h"
#include "common/host_paths.h"
#include "input/pad_ports.h"
#include "iop/calls/path_resolver_state.h"
#include "persist/memory_card.h"

class PS2Runtime;

// The path as 8-bit text, "<empty>" for an empty one.
std::string displayPath(const std::filesystem::path& path);
// One "cd_files" row: Key, Base LBN, End LBN, Sectors, Bytes, Host path.
std::array<std::string, 6> cdFileRowCells(const CdStatusFile& file);

struct FileCdView {
    RuntimeIoPaths paths;
    PathResolverState resolver;
    std::vector<VfsOpenFileInfo> files;  // by descriptor
    CdStatusSnapshot cd;
    McStatusSnapshot cards;
};
FileCdView collectFileCdView(PS2Runtime& runtime);
void drawFileCdPanel(const FileCdView& view);
void drawFileCdTab(PS2Runtime& runtime);

// The names of the pressed buttons of an active-low word in bit order, or "none".
std::string padPressedList(uint16_t buttons);
// "override", "backend" or "fallback".
const char* padSourceName(const PadDebugPort& port);

void drawPadPanel(const PadDebugSnapshot& snapshot);
void drawPadTab();
