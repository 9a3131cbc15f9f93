// The SIF RPC calls that set up clients, servers and queues in the guest's
// own records, and the host registry of servers and clients beside them.

#include "iop/calls/sif_ee_support.h"
#include "iop/calls/sif_stubs.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {
namespace {

using ps2_stubs::argU32;
using ps2_stubs::setResultS32;
using sif_ee::GuestRecords;

// Every walk over a guest list stops here, so a cycle cannot hang the game.
constexpr uint32_t kListWalkLimit = 1024;

// sceSifClientData words.
constexpr uint32_t kClientServerBuffer = 20;
constexpr uint32_t kClientServerCbuffer = 24;
constexpr uint32_t kClientServer = 36;
constexpr uint32_t kClientSize = 40;
// sceSifServeData words.
constexpr uint32_t kServeBuffer = 8;
constexpr uint32_t kServeCbuffer = 20;
constexpr uint32_t kServeLink = 56;
constexpr uint32_t kServeQueue = 64;
// sceSifQueueData words.
constexpr uint32_t kQueueFirstServer = 8;
constexpr uint32_t kQueueNext = 20;
constexpr uint32_t kQueueSize = 24;

// Any kind but 1 takes the 128-byte ring.
constexpr uint32_t kServerRecordRing = 2;

// Points a client record at a server record and the buffers it names.
void linkClient(const GuestRecords& guest, uint32_t client, uint32_t record) {
  guest.write32(client + kClientServer, record);
  const bool present = guest.has(record);
  guest.write32(client + kClientServerBuffer, present ? guest.read32(record + kServeBuffer) : 0);
  guest.write32(client + kClientServerCbuffer, present ? guest.read32(record + kServeCbuffer) : 0);
}

// A server record in the scratch ring standing in for a server only the IOP
// has, so the guest sees a bound client.
uint32_t makePlaceholder(const GuestRecords& guest, uint32_t sid) {
  const uint32_t slot = takeSifScratchSlot(kServerRecordRing, guest.rdram);
  guest.write32(slot, sid);
  std::lock_guard<std::mutex> guard(sifRpcState().mutex);
  // Remembering the slot as the sid's server lets later binds reuse it instead of taking another
  // slot, until SifRegisterRpc replaces the entry.
  sifRpcState().servers[sid] = {sid, slot};
  return slot;
}

// The guest's lists of servers and of queues link through one word of each
// record. A walk from first stops at a record without host memory.

// The last record of the list, 0 when record is on it already.
uint32_t findListTail(const GuestRecords& guest, uint32_t first, uint32_t linkOffset, uint32_t record) {
  // For a list A, B with B's link 0, a new record C gets B back, while B itself gets 0. A record
  // without host memory or 1024 steps without an end also give 0, so a caller that gets 0 adds
  // nothing.
  uint32_t current = first;
  for (uint32_t visited = 0; visited < kListWalkLimit && current != record && guest.has(current); ++visited) {
    const uint32_t link = guest.read32(current + linkOffset);
    if (link == 0) return current;
    current = link;
  }
  return 0;
}

// The record whose link is record, 0 when there is none.
uint32_t findListPredecessor(const GuestRecords& guest, uint32_t first, uint32_t linkOffset, uint32_t record) {
  // With A linking to B, asking for B gives A. Asking for A gives 0 when nothing links back to the
  // head, so callers test the head themselves first.
  uint32_t current = first;
  for (uint32_t visited = 0; visited < kListWalkLimit && current != 0 && guest.has(current); ++visited) {
    const uint32_t link = guest.read32(current + linkOffset);
    if (link == record) return current;
    current = link;
  }
  return 0;
}

// Appends a server to the queue's list unless it is on it already.
void appendToQueue(const GuestRecords& guest, uint32_t queue, uint32_t record) {
  if (queue == 0 || !guest.has(queue)) return;
  const uint32_t first = guest.read32(queue + kQueueFirstServer);
  if (first == 0) {
    // The record's own link is not touched here and must already be 0 for the list to end at it;
    // SifRegisterRpc clears it before calling.
    guest.write32(queue + kQueueFirstServer, record);
  } else if (const uint32_t tail = findListTail(guest, first, kServeLink, record)) {
    guest.write32(tail + kServeLink, record);
  }
}

}  // namespace

// Only a call that finds initialized false resets the state; others keep servers, clients and ids
// but still record an event and return 0. The event comes after the reset, which would otherwise
// wipe it from the ring.
void SifInitRpc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.initialized) {
      state.servers.clear();
      state.clients.clear();
      state.nextId = 1;
      state.packetIndex = 0;
      state.serverIndex = 0;
      state.activeQueue = 0;
      state.events = {};
      state.nextSeq = 0;
      state.initialized = true;
    }
  }
  SifRpcEvent event;
  event.kind = "InitRpc";
  sif_ee::recordEvent(event, ctx, runtime);
  setResultS32(ctx, 0);
}

// Binding returns 0 even when no server is known: the client's server word is then 0, and the
// guest can tell from that. SifRegisterRpc fills it in once a server with the same sid appears.
void SifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestRecords guest{rdram};
  const uint32_t client = argU32(ctx, 0);
  const uint32_t sid = argU32(ctx, 1);
  const uint32_t mode = argU32(ctx, 2);
  SifRpcEvent event;
  event.kind = "BindRpc";
  event.sid = sid;
  event.client = client;
  event.mode = mode;
  if (!guest.has(client)) return sif_ee::refuseRecordlessCall(event, ctx, runtime);
  // Clears bytes 16 to 39; the four words before them are written one by one. It must come before
  // the server fields at 20, 24 and 36 are filled, or it would wipe them.
  guest.zero(client + 16, kClientSize - 16);
  guest.write32(client, 0);
  guest.write32(client + 8, 0xFFFFFFFF);
  guest.write32(client + 12, mode);
  uint32_t record = 0;
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    guest.write32(client + 4, state.nextId++);
    if (const auto known = state.servers.find(sid); known != state.servers.end()) record = known->second.record;
    state.clients[client] = {0, 0, sid};
  }
  // Runs after the block has released the mutex, because makePlaceholder locks it again and a
  // std::mutex cannot be locked twice by one thread. The IOP is asked only when no record is
  // known.
  if (record == 0 && runtime != nullptr && runtime->hasIopRpcServer(sid)) record = makePlaceholder(guest, sid);
  if (record != 0) {
    linkClient(guest, client, record);
  } else {
    guest.write32(client + kClientServer, 0);
    guest.write32(client + kClientServerBuffer, 0);
    guest.write32(client + kClientServerCbuffer, 0);
  }
  event.server = record;
  sif_ee::recordEvent(event, ctx, runtime);
  setResultS32(ctx, 0);
}

void SifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestRecords guest{rdram};
  const uint32_t record = argU32(ctx, 0);
  const uint32_t sid = argU32(ctx, 1);
  const uint32_t function = argU32(ctx, 2);
  const uint32_t buffer = argU32(ctx, 3);
  const uint32_t sp = ctx->r[ps2_stubs::kRegSp].u32[0];
  const uint32_t cfunction = guest.read32(sp + 16);
  const uint32_t cbuffer = guest.read32(sp + 20);
  const uint32_t queue = guest.read32(sp + 24);
  SifRpcEvent event;
  event.kind = "RegisterRpc";
  event.sid = sid;
  event.server = record;
  event.send = buffer;
  event.recv = cbuffer;
  event.resultPtr = queue;
  event.endFunc = cfunction;
  if (!guest.has(record)) return sif_ee::refuseRecordlessCall(event, ctx, runtime);
  guest.write32(record, sid);
  guest.write32(record + 4, function);
  guest.write32(record + kServeBuffer, buffer);
  guest.write32(record + 12, 0);
  guest.write32(record + 16, cfunction);
  guest.write32(record + kServeCbuffer, cbuffer);
  // Bytes 24 to 55. The link at 56 is cleared as well because appendToQueue needs it to be 0; the
  // word at 60 is left as it was.
  guest.zero(record + 24, kServeLink - 24);
  guest.write32(record + kServeLink, 0);
  guest.write32(record + kServeQueue, queue);
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    // Under the mutex because SifRemoveRpc edits the same guest lists under it.
    appendToQueue(guest, queue, record);
    // The newest registration of a sid wins, also over a placeholder.
    state.servers[sid] = {sid, record};
    // Clients that bound before this server existed, or to a placeholder, are pointed at the new
    // record now. Without this, a client bound early would keep a server word of 0.
    for (const auto& [client, entry] : state.clients) {
      if (entry.sid == sid && guest.has(client)) linkClient(guest, client, record);
    }
  }
  sif_ee::recordEvent(event, ctx, runtime);
  setResultS32(ctx, 0);
}

void SifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const GuestRecords guest{rdram};
  const uint32_t server = argU32(ctx, 0);
  const uint32_t queue = argU32(ctx, 1);
  if (server == 0 || !guest.has(queue)) {
    setResultS32(ctx, 0);
    return;
  }
  std::lock_guard<std::mutex> guard(sifRpcState().mutex);
  const uint32_t successor = guest.read32(server + kServeLink);
  const uint32_t first = guest.read32(queue + kQueueFirstServer);
  // The address of the word that points at the server: the queue's head word or the predecessor's
  // link. One write then serves both cases: in the list A, B, C, removing B puts C in A's link.
  uint32_t linkAddress = 0;
  if (first == server) {
    linkAddress = queue + kQueueFirstServer;
  } else if (const uint32_t predecessor = findListPredecessor(guest, first, kServeLink, server)) {
    linkAddress = predecessor + kServeLink;
  }
  if (linkAddress == 0) {
    setResultS32(ctx, 0);
    return;
  }
  guest.write32(linkAddress, successor);
  guest.write32(server + kServeLink, 0);
  setResultS32(ctx, static_cast<int32_t>(server));
}

void SifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const GuestRecords guest{rdram};
  const uint32_t queue = argU32(ctx, 0);
  if (!guest.has(queue)) {
    setResultS32(ctx, -1);
    return;
  }
  guest.write32(queue, argU32(ctx, 1));
  // Bytes 4 to 23 include the first server at 8 and the next queue at 20, so the queue starts
  // without servers and can end the list it joins.
  guest.zero(queue + 4, kQueueSize - 4);
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> guard(state.mutex);
  // activeQueue is the head of the queue list. A queue already on the list gets no tail back and
  // is not linked twice.
  if (state.activeQueue == 0) {
    state.activeQueue = queue;
  } else if (const uint32_t tail = findListTail(guest, state.activeQueue, kQueueNext, queue)) {
    guest.write32(tail + kQueueNext, queue);
  }
  setResultS32(ctx, 0);
}

void SifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const GuestRecords guest{rdram};
  const uint32_t queue = argU32(ctx, 0);
  if (queue == 0) {
    setResultS32(ctx, 0);
    return;
  }
  const uint32_t successor = guest.has(queue) ? guest.read32(queue + kQueueNext) : 0;
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> guard(state.mutex);
  // The head lies in host state, not in a guest word, so it needs its own assignment where
  // SifRemoveRpc can use one guest write for both cases.
  if (state.activeQueue == queue) {
    state.activeQueue = successor;
  } else if (const uint32_t predecessor = findListPredecessor(guest, state.activeQueue, kQueueNext, queue)) {
    guest.write32(predecessor + kQueueNext, successor);
  } else {
    setResultS32(ctx, 0);
    return;
  }
  setResultS32(ctx, static_cast<int32_t>(queue));
}

void SifCheckStatRpc(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const auto client = state.clients.find(argU32(ctx, 0));
  // A client that is not in the table counts as idle and gives the same 0 as one that is not busy.
  setResultS32(ctx, client != state.clients.end() && client->second.busy() ? 1 : 0);
}

}  // namespace ps2_syscalls
