/*
 * Draws two debugger tabs, one for files, disc and memory cards and one for the pads. Each works
 * in two steps: state is first gathered into a view or snapshot, then a panel function turns that
 * copy into ImGui text and tables without going back to the runtime. Small helpers build the cell
 * texts apart from the drawing. The panel functions must be called inside an ImGui frame.
 */
#include "debugger/io_tabs.h"

#include <algorithm>
#include <array>

#include <imgui.h>

#include "debugger/tab_widgets.h"
#include "runtime/ps2_runtime.h"

namespace {

// The position is the bit number in the pad's button word, so reordering the names would mislabel
// buttons in padPressedList. The layout text at the end of drawPadPanel repeats this order by
// hand.
constexpr std::array<const char*, 16> kPadButtonNames = {
    "Select", "L3", "R3", "Start", "Up", "Right", "Down", "Left",
    "L2", "R2", "L1", "R1", "Triangle", "Circle", "Cross", "Square",
};

// The temporary string from displayPath lives until the end of the statement, so its c_str() stays
// valid for the Text call.
void pathLine(const char* label, const std::filesystem::path& path) {
    ImGui::Text("%s: %s", label, displayPath(path).c_str());
}

void drawRuntimePaths(const RuntimeIoPaths& paths) {
    sectionHeading("Runtime IO paths");
    pathLine("ELF", paths.elfPath);
    pathLine("ELF dir", paths.elfDirectory);
    pathLine("Host root", paths.hostRoot);
    pathLine("CD root", paths.cdRoot);
    pathLine("CD image", paths.cdImage);
    pathLine("MC root", paths.mcRoot);
}

void drawPathResolver(const PathResolverState& resolver) {
    sectionHeading("PS2 path resolver");
    ImGui::Text("initialized=%u cwdDevice=%s", resolver.initialized ? 1u : 0u, resolver.cwdDevice.c_str());
    pathLine("host base", resolver.hostBase);
    pathLine("cdrom base", resolver.cdromBase);
    pathLine("host cwd", resolver.hostCwd);
    pathLine("cdrom cwd", resolver.cdromCwd);
}

void drawOpenFiles(const std::vector<VfsOpenFileInfo>& files) {
    sectionHeading("FileIO descriptors");
    ImGui::Text("Open VFS descriptors: %zu", files.size());
    // EndTable may be called only after a table was really begun, so a false result leaves the
    // function before the rows. The other tables here follow the same rule.
    if (!beginTable("fileio_fds", {"FD", "Device", "Path"}, kStandardTableFlags, 90.0f)) return;
    for (const VfsOpenFileInfo& file : files) tableRow({formatText("%d", file.fd), file.device, file.path});
    ImGui::EndTable();
}

void drawDisc(const CdStatusSnapshot& cd) {
    sectionHeading("CDVD / sceCd state");
    ImGui::Text("initialized=%u lastError=%d mode=0x%08X streamingLbn=0x%08X endLbn=0x%08X nextPseudoLbn=0x%08X",
                cd.initialized ? 1u : 0u, cd.lastError, cd.mediaMode, cd.currentLbn, cd.streamEndLbn,
                cd.nextPseudoLbn);
    // Labels and fields differ in name: leafIndexBuilt shows looseIndexBuilt, leafIndex shows
    // looseLeafCount and looseIndex shows looseCount. The image size is cast so that its width
    // matches %llu.
    ImGui::Text("imageValid=%u imageSize=%llu leafIndexBuilt=%u leafIndex=%zu looseIndex=%zu registeredFiles=%zu",
                cd.imageSizeValid ? 1u : 0u, static_cast<unsigned long long>(cd.imageSize),
                cd.looseIndexBuilt ? 1u : 0u, cd.looseLeafCount, cd.looseCount, cd.registeredFiles.size());
    pathLine("CD resolved root", cd.resolvedRoot);
    pathLine("CD image path", cd.imagePath);
    pathLine("CD image size path", cd.imageSizePath);
    pathLine("CD leaf index root", cd.looseIndexRoot);
    if (!beginTable("cd_files", {"Key", "Base LBN", "End LBN", "Sectors", "Bytes", "Host path"}, kScrollingTableFlags,
                    180.0f)) {
        return;
    }
    for (const CdStatusFile& file : cd.registeredFiles) {
        tableRow(cdFileRowCells(file));
    }
    ImGui::EndTable();
}

// The two tables are independent: if the ports table is not begun, the open files are still drawn.
void drawCards(const McStatusSnapshot& cards) {
    sectionHeading("Memory card state");
    ImGui::Text("lastCmd=0x%X lastResult=%d nextFd=%d cvCursor=%d openFiles=%zu", static_cast<unsigned>(cards.lastCmd),
                cards.lastResult, cards.nextFd, cards.cvCursor, cards.openFiles.size());
    if (beginTable("mc_ports", {"Port", "Formatted", "Current dir", "Host root"})) {
        for (const McPortStatus& port : cards.ports) {
            tableRow({formatText("%d", port.port), formatText("%u", port.formatted ? 1u : 0u), port.currentDir,
                      displayPath(port.cardRoot)});
        }
        ImGui::EndTable();
    }
    if (beginTable("mc_open_files", {"FD", "Port", "Host path"}, kScrollingTableFlags, 120.0f)) {
        for (const McOpenFileStatus& file : cards.openFiles) {
            tableRow({formatText("%d", file.handle), formatText("%d", file.port), displayPath(file.hostPath)});
        }
        ImGui::EndTable();
    }
}

void drawPadPorts(const PadDebugSnapshot& snapshot) {
    if (!beginTable("pad_ports", {"Port", "Slot", "Open", "Mode", "Pressure", "Req", "DMA", "Read#", "ReadAddr",
                                  "Source", "Buttons raw", "Pressed", "LX/LY", "RX/RY", "Mask"})) {
        return;
    }
    for (size_t index = 0; index < snapshot.ports.size(); ++index) {
        const PadDebugPort& port = snapshot.ports[index];
        // The cells follow the fifteen column headings above by position, so a new column needs a
        // change in both lists. The slot is a constant 0, since the snapshot is walked by port
        // alone.
        tableRow({formatText("%zu", index), formatText("%zu", size_t{0}), formatText("%u", port.open ? 1u : 0u),
                  port.analog ? "analog" : "digital", formatText("%u", port.pressureMode ? 1u : 0u),
                  hexWord(port.reqState), hexWord(port.dmaAddr), formatText("%u", port.readCount),
                  hexWord(port.lastReadAddr), padSourceName(port), formatText("0x%04X", port.buttonsRaw),
                  padPressedList(port.buttonsRaw), formatText("%u/%u", port.lx, port.ly),
                  formatText("%u/%u", port.rx, port.ry), formatText("0x%04X", port.buttonMask)});
    }
    ImGui::EndTable();
}

}  // namespace

// An unset path is shown as a visible marker, so it can't be mistaken for a missing value on the
// line.
std::string displayPath(const std::filesystem::path& path) { return path.empty() ? "<empty>" : path.string(); }

// The end LBN is exclusive: a file at base 0x100 with 4 sectors shows 0x104, while its last sector
// is 0x103. A file with 0 sectors shows the same number twice.
std::array<std::string, 6> cdFileRowCells(const CdStatusFile& file) {
    return {file.key,
            hexWord(file.baseLbn),
            hexWord(file.baseLbn + file.sectors),
            formatText("%u", file.sectors),
            formatText("%u", file.sizeBytes),
            displayPath(file.hostPath)};
}

// The parts are read one after another, not under one common lock, so they can stem from slightly
// different moments.
FileCdView collectFileCdView(PS2Runtime& runtime) {
    FileCdView view;
    view.paths = runtimeIoPaths();
    {
        // The resolver state is copied under its mutex, and the block ends the lock before the
        // other sources are asked, so it is not held during their calls.
        std::lock_guard<std::mutex> guard(pathResolverMutex());
        view.resolver = pathResolverState();
    }
    view.files = runtime.vfs.listOpenFiles();
    // Sorting by descriptor keeps the rows in a steady order from frame to frame, whatever order
    // the list arrives in.
    std::sort(view.files.begin(), view.files.end(),
              [](const VfsOpenFileInfo& a, const VfsOpenFileInfo& b) { return a.fd < b.fd; });
    view.cd = cdGetStatusSnapshot();
    view.cards = mcStatusSnapshot();
    return view;
}

void drawFileCdPanel(const FileCdView& view) {
    drawRuntimePaths(view.paths);
    drawPathResolver(view.resolver);
    drawOpenFiles(view.files);
    drawDisc(view.cd);
    drawCards(view.cards);
}

void drawFileCdTab(PS2Runtime& runtime) { drawFileCdPanel(collectFileCdView(runtime)); }

// Buttons are active-low, so a set bit is skipped as released. 0xFFFF gives "none", 0xBFFF has bit
// 14 clear and gives "Cross", 0xFFF6 has bits 0 and 3 clear and gives "Select, Start". A word of 0
// lists all sixteen names.
std::string padPressedList(uint16_t buttons) {
    std::string list;
    for (size_t bit = 0; bit < kPadButtonNames.size(); ++bit) {
        if ((buttons & (1u << bit)) != 0) continue;
        if (!list.empty()) list += ", ";
        list += kPadButtonNames[bit];
    }
    return list.empty() ? "none" : list;
}

const char* padSourceName(const PadDebugPort& port) {
    // The override is tested first, so it wins when both flags are set; "fallback" means neither
    // is.
    if (port.sourceOverride) return "override";
    return port.sourceBackend ? "backend" : "fallback";
}

void drawPadPanel(const PadDebugSnapshot& snapshot) {
    sectionHeading("PAD global state");
    ImGui::Text("override=%u readLogCount=%d", snapshot.overrideActive ? 1u : 0u, snapshot.readLogCount);
    ImGui::SameLine();
    // Shown whether or not the override is active, so these values have to be read together with
    // the override flag on the same line.
    ImGui::Text("override buttons=0x%04X lx=%u ly=%u rx=%u ry=%u", snapshot.overrideButtons, snapshot.overrideLx,
                snapshot.overrideLy, snapshot.overrideRx, snapshot.overrideRy);
    ImGui::Text("override pressed: %s", padPressedList(snapshot.overrideButtons).c_str());
    drawPadPorts(snapshot);
    sectionHeading("Last scePadRead bytes");
    for (size_t index = 0; index < snapshot.ports.size(); ++index) {
        const PadDebugPort& port = snapshot.ports[index];
        ImGui::Text("port=%zu slot=%zu ok=%u data:", index, size_t{0}, port.lastReadOk ? 1u : 0u);
        ImGui::SameLine();
        // TextUnformatted prints the built string as it is, without reading it as a format.
        ImGui::TextUnformatted(hexBytesWithBlanks(port.lastReadBytes.data(), port.lastReadBytes.size()).c_str());
    }
    sectionHeading("PS2 active-low button layout");
    ImGui::TextUnformatted("byte[2:3] raw is active-low: 0 means pressed, 1 means released.");
    ImGui::TextUnformatted("bits: Select,L3,R3,Start,Up,Right,Down,Left,L2,R2,L1,R1,Triangle,Circle,Cross,Square");
}

// Takes a fresh snapshot on each call; the temporary lives until the panel has been drawn.
void drawPadTab() { drawPadPanel(getPadDebugSnapshot()); }
