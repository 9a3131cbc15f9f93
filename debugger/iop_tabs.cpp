/*
 * Draws two debugger tabs from snapshots taken anew on each draw. A collect function copies
 * module, service and SIF RPC state out of the runtime, holding a table's mutex only while copying
 * from it, and the panel functions then draw from the copy without a lock. Guest server and client
 * records are copied as raw bytes and decoded only when a row is drawn. The RPC events feed two
 * tables, a short tracer and a full history, with separate row tests over one shared set of
 * filters.
 */
#include "debugger/iop_tabs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <imgui.h>

#include "common/guest_address_map.h"
#include "debugger/tab_widgets.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr ImGuiTableFlags kRpcTableFlags = kScrollingTableFlags | ImGuiTableFlags_SizingStretchProp;

// Searched by bit value, not indexed, so the order here is the order in which rpcFlagNames lists
// the names.
constexpr std::pair<uint32_t, const char*> kRpcFlagNames[] = {
    {kSifRpcNoWait, "nowait"},        {kSifRpcHle, "hle"},
    {kSifRpcCallback, "callback"},    {kSifRpcBadClient, "bad-client"},
    {kSifRpcServer, "server"},        {kSifRpcUnhandled, "unhandled"},
    {kSifRpcFallbackCopy, "fallback-copy"}, {kSifRpcFallbackZero, "fallback-zero"},
};

// Reads one 32-bit field of a copied guest record in host byte order; memcpy keeps the read valid
// at any alignment. Callers must keep offset + 4 within N: the largest offsets used are 64 in a
// 68-byte server record and 36 in a 40-byte client record. A record that was not copied reads as 0
// in every field.
template <size_t N>
uint32_t recordWord(bool valid, const std::array<uint8_t, N>& bytes, size_t offset) {
    if (!valid) return 0;
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// Copies N bytes of guest memory into a row, so that drawing works on the row alone. Address 0
// counts as no record and is turned away before the lookup. When there is no host pointer the
// result is false and bytes stays as it was.
template <size_t N>
bool copyGuestRecord(uint8_t* rdram, uint32_t address, std::array<uint8_t, N>& bytes) {
    const uint8_t* host = address != 0 ? resolveGuestPointer(rdram, address, N) : nullptr;
    if (host == nullptr) return false;
    std::memcpy(bytes.data(), host, N);
    return true;
}

// Compares the kind by content, not by pointer. The null test has to come first because a
// string_view cannot be built from a null pointer.
bool isCallRpc(const SifRpcEvent& event) { return event.kind != nullptr && std::string_view(event.kind) == "CallRpc"; }

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Signed on purpose of display: a word of 0xFFFFFFFF cast to int32_t shows as -1.
std::string decimal(int32_t value) { return formatText("%d", value); }

void drawModules(const IopSifView& view) {
    sectionHeading("IOP / SIF modules");
    // Records whose loaded field is 0 keep their row and count towards the total, so the two
    // numbers in the line below can differ.
    const size_t loaded = static_cast<size_t>(std::count_if(
        view.modules.begin(), view.modules.end(), [](const IopModuleRecord& module) { return module.loaded != 0; }));
    ImGui::Text("Tracked modules: %zu loaded=%zu nextId=%d moduleLogs=%u", view.modules.size(), loaded,
                static_cast<int32_t>(view.nextModuleId), view.moduleLogs);
    note("This table is fed by SifLoadModule/SifLoadModuleBuffer/SifStopModule tracking.");
    if (!beginTable("iop_modules", {"ID", "Loaded", "Refs", "Key", "Path"}, kScrollingTableFlags, 180.0f)) return;
    for (const IopModuleRecord& module : view.modules) {
        // The cells are string views. The temporary strings behind them live until the whole call
        // has ended, which is long enough for tableRow to draw them.
        tableRow({decimal(static_cast<int32_t>(module.id)), yesNo(module.loaded != 0),
                  formatText("%u", static_cast<uint32_t>(module.loadCount)), module.key, module.path});
    }
    ImGui::EndTable();
}

// Tells whether the EE side has a server under this sid, by a linear search of the snapshot.
bool hasServerRow(const IopSifView& view, uint32_t sid) {
    return std::any_of(view.servers.begin(), view.servers.end(),
                       [sid](const SifServerRow& row) { return row.sid == sid; });
}

// Draws one row per service id, so a service with three ids takes three rows with the same
// metrics. A service without ids still gets one row, which shows the number of its counters
// instead of their values.
void drawServices(const IopSifView& view) {
    sectionHeading("zunoIOP HLE services");
    if (beginTable("iop_hle_services", {"Service", "Active", "SID", "EE server", "Metrics"})) {
        for (const zuno::iop::IopServiceSnapshot& service : view.iop.services) {
            if (service.sids.empty()) {
                tableRow({service.name, yesNo(service.active), "-", "-", formatText("%zu", service.counters.size())});
                continue;
            }
            // Built once per service and held in a local, since each row for its ids views the
            // same text.
            const std::string metrics = serviceMetricsText(service);
            for (uint32_t sid : service.sids) {
                tableRow({service.name, yesNo(service.active), hexWord(sid), yesNo(hasServerRow(view, sid)), metrics});
            }
        }
        ImGui::EndTable();
    }
    for (const std::string& message : view.iop.messages) note("%s", message.c_str());
}

void drawSifState(const IopSifView& view) {
    sectionHeading("SIF RPC state");
    ImGui::Text("initialized=%u servers=%zu clients=%zu nextId=%u packetIndex=%u serverIndex=%u activeQueue=0x%08X",
                view.sifInitialized ? 1u : 0u, view.servers.size(), view.clients.size(), view.nextRpcId,
                view.packetIndex, view.serverIndex, view.activeQueue);
    if (beginTable("rpc_servers", {"SID", "Name", "sd*", "func", "buf", "size", "cfunc", "queue", "recv", "rpc#"},
                   kScrollingTableFlags, 180.0f)) {
        for (const SifServerRow& row : view.servers) {
            // Offsets are in bytes from the start of the guest's server record. The words at 40
            // and 44 share the recv cell, so 0x00200000 and 64 show as 0x00200000/64. For a record
            // that was not copied these cells read 0, while the sid and record address still show.
            const auto word = [&row](size_t offset) { return recordWord(row.valid, row.bytes, offset); };
            tableRow({hexWord(row.sid), serviceNameForSid(view.iop, row.sid), hexWord(row.record), hexWord(word(4)),
                      hexWord(word(8)), decimal(static_cast<int32_t>(word(12))), hexWord(word(16)), hexWord(word(64)),
                      formatText("0x%08X/%d", word(40), static_cast<int32_t>(word(44))),
                      decimal(static_cast<int32_t>(word(36)))});
        }
        ImGui::EndTable();
    }
    if (beginTable("rpc_clients", {"client*", "SID", "Name", "Busy", "LastRpc", "cmd", "buf", "cbuf", "server*"},
                   kScrollingTableFlags, 160.0f)) {
        for (const SifClientRow& row : view.clients) {
            // Only the last four columns come from the guest's client record; SID, Busy and
            // LastRpc come from the host's own entry and stay meaningful when the record was not
            // copied.
            const auto word = [&row](size_t offset) { return recordWord(row.valid, row.bytes, offset); };
            tableRow({hexWord(row.record), hexWord(row.entry.sid), serviceNameForSid(view.iop, row.entry.sid),
                      formatText("%u", row.entry.busy() ? 1u : 0u), hexWord(row.entry.lastRpc), hexWord(word(16)),
                      hexWord(word(20)), hexWord(word(24)), hexWord(word(36))});
        }
        ImGui::EndTable();
    }
}

void drawTracer(const RpcHistoryView& view, RpcHistoryFilters& filters) {
    sectionHeading("IOP/RPC tracer");
    note("Unhandled rows are RPC calls that no HLE service or EE server callback consumed; the runtime used "
         "copy/zero fallback.");
    // Drawn ahead of the rows, so a click already changes this frame's table.
    ImGui::Checkbox("Only unhandled", &filters.onlyUnhandled);
    // ImGui wants EndTable only after a begin that returned true, hence the return without it.
    if (!beginTable("iop_rpc_tracer",
                    {"Seq", "SID", "Name", "Rpc#", "PC", "Send", "Recv", "Send[0..15]", "Recv[0..15]"},
                    kRpcTableFlags, 220.0f)) {
        return;
    }
    for (const SifRpcEvent& event : view.events) {
        if (!rpcTracerShows(event, filters)) continue;
        tableRow({formatText("%llu", static_cast<unsigned long long>(event.seq)), hexWord(event.sid),
                  serviceNameForSid(view.iop, event.sid), hexWord(event.rpc), hexWord(event.pc),
                  formatText("0x%08X/%u", event.send, event.sendSize),
                  formatText("0x%08X/%u", event.recv, event.recvSize),
                  rpcPreviewText(event.sendPreview, event.sendPreviewLength),
                  rpcPreviewText(event.recvPreview, event.recvPreviewLength)});
    }
    ImGui::EndTable();
}

// Draws the wide table of events. The onlyUnhandled filter has no effect here; rpcHistoryShows
// looks at the other two.
void drawHistory(const RpcHistoryView& view, const RpcHistoryFilters& filters) {
    if (!beginTable("rpc_history",
                    {"Seq", "Op", "TID", "PC", "RA", "SID", "Name", "Rpc#", "Client", "Server", "Send", "SSize", "Recv",
                     "RSize", "ResultPtr", "Mode", "EndFunc", "EndParam", "Sema", "Flags"},
                    kRpcTableFlags, 360.0f)) {
        return;
    }
    for (const SifRpcEvent& event : view.events) {
        if (!rpcHistoryShows(event, filters)) continue;
        // A null kind becomes an empty cell, because a cell view must not be made from a null
        // pointer.
        tableRow({formatText("%llu", static_cast<unsigned long long>(event.seq)),
                  event.kind != nullptr ? event.kind : "",
                  formatText("%u", event.tid), hexWord(event.pc), hexWord(event.ra), hexWord(event.sid),
                  serviceNameForSid(view.iop, event.sid), hexWord(event.rpc), hexWord(event.client),
                  hexWord(event.server), hexWord(event.send), formatText("%u", event.sendSize), hexWord(event.recv),
                  formatText("%u", event.recvSize), hexWord(event.resultPtr), hexWord(event.mode),
                  hexWord(event.endFunc), hexWord(event.endParam), hexWord(event.sema), rpcFlagNames(event.flags)});
    }
    ImGui::EndTable();
}

}  // namespace

// Inactive services are passed over, so a sid can show without a name although a service lists it.
std::string serviceNameForSid(const zuno::iop::IopDebugSnapshot& snapshot, uint32_t sid) {
    for (const zuno::iop::IopServiceSnapshot& service : snapshot.services) {
        if (service.active && std::find(service.sids.begin(), service.sids.end(), sid) != service.sids.end()) {
            return service.name;
        }
    }
    return {};
}

// Bits without an entry in the table are dropped silently. For example, kSifRpcNoWait |
// kSifRpcCallback gives "nowait,callback", and 0 gives an empty string.
std::string rpcFlagNames(uint32_t flags) {
    std::string names;
    for (const auto& [bit, name] : kRpcFlagNames) {
        if ((flags & bit) == 0) continue;
        if (!names.empty()) names += ',';
        names += name;
    }
    return names;
}

std::string rpcPreviewText(const std::array<uint8_t, kSifRpcPreviewBytes>& bytes, uint32_t length) {
    std::string text;
    // The length is capped at the array size, so an event that reports a longer one cannot cause a
    // read past the preview. A length of 3 over 01 0A FF gives "01 0A FF".
    for (uint32_t i = 0; i < std::min<uint32_t>(length, kSifRpcPreviewBytes); ++i) {
        if (i != 0) text += ' ';
        text += formatText("%02X", bytes[i]);
    }
    return text;
}

// Each counter chooses its own number base: a counter "calls" with value 31 gives "calls=31", or
// "calls=0x1f" when marked hexadecimal.
std::string serviceMetricsText(const zuno::iop::IopServiceSnapshot& service) {
    if (service.counters.empty()) return "-";
    std::string text;
    for (const zuno::iop::IopServiceCounter& counter : service.counters) {
        if (!text.empty()) text += ", ";
        const auto value = static_cast<unsigned long long>(counter.value);
        text += counter.name + "=" + (counter.hexadecimal ? formatText("0x%llx", value) : formatText("%llu", value));
    }
    return text;
}

// The tracer shows CallRpc events alone, whatever the filters say; onlyUnhandled narrows them to
// those with the unhandled bit.
bool rpcTracerShows(const SifRpcEvent& event, const RpcHistoryFilters& filters) {
    return isCallRpc(event) && (!filters.onlyUnhandled || (event.flags & kSifRpcUnhandled) != 0);
}

// Either of the two boxes by itself leaves just the CallRpc events, and with both clear every
// event shows.
bool rpcHistoryShows(const SifRpcEvent& event, const RpcHistoryFilters& filters) {
    return !(filters.onlyCallRpc || filters.hideBindRegisterInit) || isCallRpc(event);
}

// Fills the snapshot in three steps: services, modules, then SIF state. The two mutexes are held
// one after the other and never together here, so the parts may stem from slightly different
// moments.
IopSifView collectIopSifView(PS2Runtime& runtime) {
    IopSifView view;
    runtime.iopStatus(view.iop);
    {
        IopModuleTable& table = iopModuleTable();
        std::lock_guard<std::mutex> guard(table.mutex);
        for (const auto& [id, record] : table.byId) view.modules.push_back(record);
        view.moduleLogs = table.loadCounter;
        view.nextModuleId = table.nextId;
    }
    uint8_t* rdram = runtime.memory.rdram();
    {
        // The guest records are copied inside the same lock as the maps that hold their addresses,
        // so each row's address and entry belong to one state of the maps.
        SifRpcState& state = sifRpcState();
        std::lock_guard<std::mutex> guard(state.mutex);
        view.sifInitialized = state.initialized;
        view.nextRpcId = state.nextId;
        view.packetIndex = state.packetIndex;
        view.serverIndex = state.serverIndex;
        view.activeQueue = state.activeQueue;
        for (const auto& [sid, entry] : state.servers) {
            SifServerRow row{sid, entry.record};
            row.valid = copyGuestRecord(rdram, entry.record, row.bytes);
            view.servers.push_back(row);
        }
        for (const auto& [address, entry] : state.clients) {
            SifClientRow row{address, entry};
            row.valid = copyGuestRecord(rdram, address, row.bytes);
            view.clients.push_back(row);
        }
    }
    // Sorting works on the copies after the lock is released and keeps rows in a steady order
    // between frames.
    std::sort(view.servers.begin(), view.servers.end(),
              [](const SifServerRow& a, const SifServerRow& b) { return a.sid < b.sid; });
    std::sort(view.clients.begin(), view.clients.end(),
              [](const SifClientRow& a, const SifClientRow& b) { return a.record < b.record; });
    return view;
}

void drawIopSifPanel(const IopSifView& view) {
    drawModules(view);
    drawServices(view);
    drawSifState(view);
}

void drawIopSifTab(PS2Runtime& runtime) { drawIopSifPanel(collectIopSifView(runtime)); }

RpcHistoryView collectRpcHistoryView(PS2Runtime& runtime) {
    RpcHistoryView view;
    runtime.iopStatus(view.iop);
    {
        SifRpcState& state = sifRpcState();
        std::lock_guard<std::mutex> guard(state.mutex);
        for (const SifRpcEvent& event : state.events) {
            // An event with seq 0 is left out, so the captured count in the panel covers numbered
            // events only.
            if (event.seq != 0) view.events.push_back(event);
        }
        view.nextSeq = state.nextSeq;
    }
    // Descending seq puts the newest event first in both tables, wherever it sat in the ring.
    std::sort(view.events.begin(), view.events.end(),
              [](const SifRpcEvent& a, const SifRpcEvent& b) { return a.seq > b.seq; });
    return view;
}

// The check boxes write straight into filters before the tables are drawn, so both tables follow a
// click at once.
void drawRpcHistoryPanel(const RpcHistoryView& view, RpcHistoryFilters& filters) {
    ImGui::Text("RPC events: %zu captured, nextSeq=%llu", view.events.size(),
                static_cast<unsigned long long>(view.nextSeq));
    note("Ring buffer fed by SifInitRpc/SifBindRpc/SifRegisterRpc/SifCallRpc.");
    ImGui::Checkbox("Only CallRpc", &filters.onlyCallRpc);
    ImGui::SameLine();
    ImGui::Checkbox("Hide bind/register/init", &filters.hideBindRegisterInit);
    drawTracer(view, filters);
    drawHistory(view, filters);
}

void drawRpcHistoryTab(PS2Runtime& runtime) {
    // Static, so the choices outlast the snapshot, which is rebuilt on each call.
    static RpcHistoryFilters filters;
    drawRpcHistoryPanel(collectRpcHistoryView(runtime), filters);
}
