/*
 * Draws the GS tab from a copy of the privileged registers, the draw state and the history ring.
 * drawGsTab collects the copy, drawGsPanel draws it and reports which buttons were pressed, and
 * only then does drawGsTab change the GS itself. The filters and the record of the last dump live
 * in one static settings object, so they survive from frame to frame. A dump is written from the
 * same copy that the panel shows.
 */
#include "debugger/gs_tab.h"

#include <imgui.h>

#include "debugger/gs_names.h"
#include "debugger/tab_widgets.h"
#include "runtime/ps2_runtime.h"

namespace {

// What the tab must remember between frames; everything else is collected again for each draw.
struct GsTabSettings {
    bool currentFrameOnly = false;
    bool drawsOnly = false;
    // Filled through runDump and shown by drawDumpRecord beneath the controls.
    DumpRecord dump;
};

GsTabSettings& gsTabSettings() {
    // Built on the first call and shared by every later one, so a second GS panel would share its
    // filters and dump record.
    static GsTabSettings settings;
    return settings;
}

// Reduces any nonzero value to 1, so 0x10 prints as 1, and gives "%u" the unsigned argument it
// expects whatever the field's type.
unsigned flag(uint64_t value) { return value != 0 ? 1u : 0u; }

void drawPrivilegedRegisters(const GSPrivilegedRegs& regs) {
    sectionHeading("GS private registers");
    if (!beginTable("gspriv", {"Reg", "Hex64", "Dec", "Split"})) return;
    const std::pair<const char*, uint64_t> rows[] = {
        {"PMODE", regs.pmode},     {"SMODE2", regs.smode2},   {"DISPFB1", regs.dispfb1}, {"DISPLAY1", regs.display1},
        {"DISPFB2", regs.dispfb2}, {"DISPLAY2", regs.display2}, {"BGCOLOR", regs.bgcolor}, {"CSR", regs.csr},
        {"IMR", regs.imr},         {"BUSDIR", regs.busdir},   {"SIGLBLID", regs.siglblid},
    };
    for (const auto& [name, value] : rows) {
        // uint64_t may be unsigned long on some platforms, while "%llX" and "%llu" need unsigned
        // long long.
        const auto wide = static_cast<unsigned long long>(value);
        // The last cell shows the two 32-bit halves: 0x0000000100000002 gives "lo=0x00000002
        // hi=0x00000001".
        tableRow({name, formatText("0x%016llX", wide), formatText("%llu", wide),
                  formatText("lo=0x%08X hi=0x%08X", static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32))});
    }
    ImGui::EndTable();
}

// Prints the state that belongs to neither drawing context; the per-context registers are left to
// drawContextNode.
void drawDrawState(const GSDebugState& state) {
    sectionHeading("GS draw state");
    const GSPrimAttributes& prim = state.active;
    const GSTransferRegs& transfer = state.transfer;
    ImGui::Text("PRIM type=%s iip=%u tme=%u fge=%u abe=%u aa1=%u fst=%u ctxt=%u fix=%u", gsPrimitiveName(prim.type),
                flag(prim.iip), flag(prim.tme), flag(prim.fge), flag(prim.abe), flag(prim.aa1), flag(prim.fst),
                flag(prim.ctxt), flag(prim.fix));
    ImGui::Text("TEXA ta0=0x%02X aem=%u ta1=0x%02X | TEXCLUT cbw=%u cou=%u cov=%u", state.texa.ta0,
                flag(state.texa.aem), state.texa.ta1, state.texclut.cbw, state.texclut.cou, state.texclut.cov);
    ImGui::Text("BITBLT sbp=%u sbw=%u spsm=0x%02X dbp=%u dbw=%u dpsm=0x%02X", transfer.sbp, transfer.sbw, transfer.spsm,
                transfer.dbp, transfer.dbw, transfer.dpsm);
    // The copied/total pair shows how far a transfer has come, and "at" its current position.
    ImGui::Text("TRXPOS ss=(%u,%u) ds=(%u,%u) dir=%u | TRXREG %ux%u TRXDIR=%u copied=%u/%u at=(%u,%u)", transfer.ssax,
                transfer.ssay, transfer.dsax, transfer.dsay, transfer.dir, transfer.rrw, transfer.rrh, transfer.trxdir,
                state.transferCopied, state.transferTotal, state.transferX, state.transferY);
    ImGui::Text("Host presentation: has=%u size=%ux%u displayFbp=%u sourceFbp=%u preferred=%u "
                "lastDisplayBaseBytes=0x%08X localToHostPending=%zu",
                flag(state.hasFrame), state.presentedWidth, state.presentedHeight, state.presentedDisplayFbp,
                state.presentedSourceFbp, flag(state.presentedPreferred), state.lastDisplayBaseBytes,
                static_cast<size_t>(state.localToHostPending));
    ImGui::Text("Preferred source: has=%u frame fbp=%u fbw=%u psm=0x%02X destFbp=%u", flag(state.preferred.valid),
                state.preferred.frame.fbp, state.preferred.frame.fbw, state.preferred.frame.psm,
                state.preferred.destFbp);
}

void drawContextNode(const GSContext& context, const char* label) {
    // A closed node returns before any line is formatted. TreePop may follow only a TreeNode that
    // returned true, so it is not reached on this path.
    if (!ImGui::TreeNode(label)) return;
    for (const std::string& line : gsContextLines(context)) ImGui::TextUnformatted(line.c_str());
    const GsTestFields test = decodeGsTest(context.test);
    // The raw value stands before the decoded fields on one line, so the two can be compared.
    ImGui::Text("%s: 0x%016llX", "TEST", static_cast<unsigned long long>(context.test));
    ImGui::SameLine();
    ImGui::Text("ATE=%llu ATST=%llu AREF=0x%02llX AFAIL=%llu DATE=%llu DATM=%llu ZTE=%llu ZTST=%llu",
                static_cast<unsigned long long>(test.ate), static_cast<unsigned long long>(test.atst),
                static_cast<unsigned long long>(test.aref), static_cast<unsigned long long>(test.afail),
                static_cast<unsigned long long>(test.date), static_cast<unsigned long long>(test.datm),
                static_cast<unsigned long long>(test.zte), static_cast<unsigned long long>(test.ztst));
    const std::pair<const char*, uint64_t> raws[] = {
        {"ALPHA", context.alpha}, {"TEX1", context.tex1}, {"CLAMP", context.clamp}, {"FBA", context.fba}};
    for (const auto& [name, value] : raws) ImGui::Text("%s: 0x%016llX", name, static_cast<unsigned long long>(value));
    ImGui::TreePop();
}

// Draws the controls and reports the presses without acting on the GS. The two filters are the
// exception: the checkboxes write them straight into the settings.
GsTabActions drawHistoryControls(const GsTabView& view, GsTabSettings& settings) {
    GsTabActions actions;
    // The 512 is fixed text in the format and is not read from the ring, so a change of capacity
    // would have to be repeated here.
    ImGui::Text("Ring entries: %zu / 512%s", view.data.history.size(), view.paused ? " (paused)" : "");
    ImGui::SameLine();
    actions.clearHistory = ImGui::Button("Clear GS history");
    ImGui::SameLine();
    // ImGui needs a bool it can write to, but the view is const. The local's new value is dropped;
    // only the fact of the click is returned, and drawGsTab derives the new state from
    // view.paused.
    bool paused = view.paused;
    actions.togglePause = ImGui::Checkbox("Pause capture", &paused);
    ImGui::SameLine();
    actions.dump = ImGui::Button("Dump GS TXT");
    if (view.paused) {
        ImGui::SameLine();
        note("history capture stopped");
    }
    ImGui::Checkbox("Current frame only", &settings.currentFrameOnly);
    ImGui::SameLine();
    ImGui::Checkbox("Draws only", &settings.drawsOnly);
    drawDumpRecord(settings.dump, "Last dump copied to clipboard: %s");
    return actions;
}

// Must run after drawHistoryControls, so that a filter changed in this frame already applies to
// the rows.
void drawHistoryTable(const GsTabView& view, const GsTabSettings& settings) {
    if (!beginTable("gs_history",
                    {"Seq", "Frame", "Tick", "Kind", "Prim", "Ctx", "FBP/PSM", "ZBP/PSM", "TEST", "ALPHA", "TEX0", "XY",
                     "Z", "A", "GIF/REG/XFER", "Present"},
                    kScrollingTableFlags | ImGuiTableFlags_ScrollX, 260.0f)) {
        return;
    }
    const std::vector<GSHistoryEntry>& history = view.data.history;
    // New entries stand at the back of the vector, so walking it in reverse puts the latest at the
    // top.
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (!gsHistoryRowShown(*entry, settings.currentFrameOnly, settings.drawsOnly, view.data.latestFrame)) continue;
        tableRow(gsHistoryRowCells(*entry));
    }
    ImGui::EndTable();
}

// Reads only the fields that belong to the entry's kind. Draw and Present entries fall to the
// default and show "-", since they have columns of their own.
std::string historyDetailCell(const GSHistoryEntry& entry) {
    switch (entry.kind) {
        case GSHistoryKind::GifTag:
            return formatText("%s nloop=%u nreg=%u size=%u", gifFlgName(entry.flg), entry.nloop, entry.nreg,
                              entry.packetSize);
        case GSHistoryKind::RegisterWrite:
            return formatText("%s(0x%02X)=0x%016llX", gsRegisterName(entry.registerId), entry.registerId,
                              static_cast<unsigned long long>(entry.registerValue));
        case GSHistoryKind::Transfer:
            return formatText("TRXDIR=%u %ux%u pix=%u sbp=%u dbp=%u", entry.transfer.trxdir, entry.transfer.rrw,
                              entry.transfer.rrh, entry.transferTotal, entry.transfer.sbp, entry.transfer.dbp);
        default:
            return "-";
    }
}

}  // namespace

// Relies on the history running from oldest to newest. An empty history gives 0, the same value
// drawGsPanel sets after a clear.
uint32_t latestGsHistoryFrame(const std::vector<GSHistoryEntry>& history) {
    return history.empty() ? 0 : history.back().frame;
}

// The sixteen cells must keep the order of the headings in drawHistoryTable. The XY, Z and A
// ranges are filled for draws only and the last cell for Present entries only; other kinds show
// "-". Texture sizes are expanded from their exponents, so tw=8 and th=7 print as 256x128. The
// TEST cell leaves out DATE and DATM, which the context nodes do show.
std::array<std::string, 16> gsHistoryRowCells(const GSHistoryEntry& entry) {
    const GsTestFields test = decodeGsTest(entry.test);
    const bool draw = entry.kind == GSHistoryKind::Draw;
    const auto wide = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    return {formatText("%llu", wide(entry.sequence)),
            formatText("%u", entry.frame),
            formatText("%llu", wide(entry.tick)),
            gsHistoryKindName(static_cast<uint8_t>(entry.kind)),
            gsPrimitiveName(entry.prim.type),
            formatText("%u", flag(entry.prim.ctxt)),
            formatText("%u/%u/0x%02X", entry.frameRegister.fbp, entry.frameRegister.fbw, entry.frameRegister.psm),
            formatText("%u/0x%02X m=%u", entry.zbuf.zbp, entry.zbuf.psm, flag(entry.zbuf.zmsk)),
            formatText("ATE=%llu ATST=%llu AREF=%02llX AFAIL=%llu ZTE=%llu ZTST=%llu", wide(test.ate), wide(test.atst),
                       wide(test.aref), wide(test.afail), wide(test.zte), wide(test.ztst)),
            formatText("0x%016llX", wide(entry.alpha)),
            formatText("tbp=%u psm=0x%02X %ux%u cbp=%u cpsm=0x%02X", entry.tex0.tbp0, entry.tex0.psm,
                       gsTextureSize(entry.tex0.tw), gsTextureSize(entry.tex0.th), entry.tex0.cbp, entry.tex0.cpsm),
            draw ? formatText("%.1f..%.1f / %.1f..%.1f", entry.minX, entry.maxX, entry.minY, entry.maxY) : "-",
            draw ? formatText("%.0f..%.0f", entry.minZ, entry.maxZ) : "-",
            draw ? formatText("%u..%u", entry.minA, entry.maxA) : "-",
            historyDetailCell(entry),
            entry.kind == GSHistoryKind::Present
                ? formatText("%ux%u display=%u source=%u pref=%u", entry.width, entry.height, entry.displayFbp,
                             entry.sourceFbp, flag(entry.preferred))
                : "-"};
}

// Gives one line per register, as strings so that no ImGui call is needed. tw and th are printed
// here as raw exponents, unlike in the history rows, where 8 appears as 256.
std::vector<std::string> gsContextLines(const GSContext& context) {
    const GSTex0& tex0 = context.tex0;
    return {formatText("FRAME fbp=%u fbw=%u psm=0x%02X fbmsk=0x%08X", context.frame.fbp, context.frame.fbw,
                       context.frame.psm, context.frame.fbmsk),
            formatText("ZBUF  zbp=%u psm=0x%02X zmask=%u", context.zbuf.zbp, context.zbuf.psm, flag(context.zbuf.zmsk)),
            formatText("SCISSOR x=%u..%u y=%u..%u", context.scissor.scax0, context.scissor.scax1, context.scissor.scay0,
                       context.scissor.scay1),
            formatText("TEX0 tbp0=%u tbw=%u psm=0x%02X tw=%u th=%u tcc=%u tfx=%u cbp=%u cpsm=0x%02X csm=%u csa=%u "
                       "cld=%u",
                       tex0.tbp0, tex0.tbw, tex0.psm, tex0.tw, tex0.th, tex0.tcc, tex0.tfx, tex0.cbp, tex0.cpsm,
                       tex0.csm, tex0.csa, tex0.cld),
            formatText("XYOFFSET ofx=%u ofy=%u", context.xyoffset.ofx, context.xyoffset.ofy)};
}

GsTabView collectGsTabView(PS2Runtime& runtime) {
    GsTabView view;
    view.data.privileged = gsLoadPrivilegedCopy(runtime.memory.gsPrivileged);
    view.data.state = runtime.gs.captureDebugState();
    view.paused = runtime.gs.isHistoryPaused();
    view.data.history = runtime.gs.copyHistory();
    // Taken from the copied history and not from the GS, so the "Current frame only" filter agrees
    // with the rows that are drawn.
    view.data.latestFrame = latestGsHistoryFrame(view.data.history);
    return view;
}

// Takes the view by mutable reference because it empties the history copy on a clear and stores
// the filters in it. The runtime is out of reach here, so the caller must carry out the returned
// actions.
GsTabActions drawGsPanel(GsTabView& view) {
    GsTabSettings& settings = gsTabSettings();
    drawPrivilegedRegisters(view.data.privileged);
    drawDrawState(view.data.state);
    drawContextNode(view.data.state.contexts[0], "Context 0");
    drawContextNode(view.data.state.contexts[1], "Context 1");
    sectionHeading("GS history");
    const GsTabActions actions = drawHistoryControls(view, settings);
    // Empties the copy at once, so the table below shows no old rows in this frame. The GS's own
    // ring is cleared afterwards by drawGsTab.
    if (actions.clearHistory) {
        view.data.history.clear();
        view.data.latestFrame = 0;
    }
    // Must come before the dump, because writeGsDebugDump gets nothing but view.data and the
    // filters reach it only this way.
    view.data.currentFrameOnly = settings.currentFrameOnly;
    view.data.drawsOnly = settings.drawsOnly;
    if (actions.dump) {
        // The callback borrows the view by reference, so it must not be kept beyond the caller's
        // frame. latestFrame is 0 here when the history is empty.
        runDump(settings.dump, "gs_history", view.data.latestFrame,
                [&view](const std::filesystem::path& path, std::string& error) {
                    return writeGsDebugDump(path, view.data, error);
                });
    }
    drawHistoryTable(view, settings);
    return actions;
}

// The GS is changed only after the panel has been drawn, so one frame shows one consistent copy
// and the effect on the ring appears in the next collection.
void drawGsTab(PS2Runtime& runtime) {
    GsTabView view = collectGsTabView(runtime);
    const GsTabActions actions = drawGsPanel(view);
    if (actions.clearHistory) runtime.gs.clearHistory();
    // Negates the state read at the start of this call, the same one the checkbox was drawn with,
    // so a click does what the user saw.
    if (actions.togglePause) runtime.gs.setHistoryPaused(!view.paused);
}
