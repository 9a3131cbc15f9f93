#pragma once
// The "IOP/SIF" and "RPC History" tabs: the IOP modules the guest loaded,
// the high-level IOP services, the EE side's SIF RPC state with the guest's
// server and client records, and the recent RPC events.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "iop/calls/sif_elf_loading.h"
#include "iop/calls/sif_rpc_state.h"
#include "iop/iop_system.h"

class PS2Runtime;

inline constexpr size_t kGuestServerRecordBytes = 68;
inline constexpr size_t kGuestClientRecordBytes = 40;

struct SifServerRow {
    uint32_t sid = 0;
    uint32_t record = 0;
    bool valid = false;  // the record has host memory and was copied
    std::array<uint8_t, kGuestServerRecordBytes> bytes{};
};

struct SifClientRow {
    uint32_t record = 0;
    SifRpcClientEntry entry;
    bool valid = false;
    std::array<uint8_t, kGuestClientRecordBytes> bytes{};
};

struct IopSifView {
    zuno::iop::IopDebugSnapshot iop;
    std::vector<IopModuleRecord> modules;  // by id
    uint32_t moduleLogs = 0;
    uint32_t nextModuleId = 0;
    bool sifInitialized = false;
    uint32_t nextRpcId = 0;
    uint32_t packetIndex = 0;
    uint32_t serverIndex = 0;
    uint32_t activeQueue = 0;
    std::vector<SifServerRow> servers;  // by sid
    std::vector<SifClientRow> clients;  // by record address
};
IopSifView collectIopSifView(PS2Runtime& runtime);
void drawIopSifPanel(const IopSifView& view);
void drawIopSifTab(PS2Runtime& runtime);

struct RpcHistoryView {
    zuno::iop::IopDebugSnapshot iop;
    std::vector<SifRpcEvent> events;  // newest first
    uint64_t nextSeq = 0;
};
RpcHistoryView collectRpcHistoryView(PS2Runtime& runtime);

// The RPC History tab's check boxes, kept for the whole run.
struct RpcHistoryFilters {
    bool onlyCallRpc = false;
    bool hideBindRegisterInit = false;
    bool onlyUnhandled = true;
};
void drawRpcHistoryPanel(const RpcHistoryView& view, RpcHistoryFilters& filters);
void drawRpcHistoryTab(PS2Runtime& runtime);

// The first active service that owns the sid, empty when none does.
std::string serviceNameForSid(const zuno::iop::IopDebugSnapshot& snapshot, uint32_t sid);
// The names of the set flag bits joined by ",".
std::string rpcFlagNames(uint32_t flags);
// The first length preview bytes as "%02X" separated by single blanks.
std::string rpcPreviewText(const std::array<uint8_t, kSifRpcPreviewBytes>& bytes, uint32_t length);
// A service's counters as "name=value" joined by ", ", or "-" without any.
std::string serviceMetricsText(const zuno::iop::IopServiceSnapshot& service);
bool rpcTracerShows(const SifRpcEvent& event, const RpcHistoryFilters& filters);
bool rpcHistoryShows(const SifRpcEvent& event, const RpcHistoryFilters& filters);
