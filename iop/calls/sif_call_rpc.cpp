// sceSifCallRpc: the call goes to the IOP; a server the guest registered on
// the EE side may answer after it; the receive buffer is filled from the
// answer, or from the send data when nobody answered; then the end function
// runs as a guest call and the client's semaphore is signalled.

#include <cstdio>
#include <optional>

#include "common/env_flags.h"
#include "iop/calls/sif_ee_support.h"
#include "iop/calls/sif_stubs.h"
#include "iop/iop_system.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {
namespace {

using ps2_stubs::argU32;
using ps2_stubs::setResultS32;
using sif_ee::GuestRecords;

constexpr uint32_t kFormSizeLimit = 0x2000000;
constexpr uint32_t kCallAddressLow = 0x10000;
constexpr uint32_t kCallAddressHigh = 0x1FFFFFF;
constexpr uint32_t kEndFunctionShift = 0x10000;
constexpr uint32_t kSemaphoreLimit = 0xFFFF;
constexpr uint32_t kNoWait = 1;
constexpr uint32_t kRegT0 = 8;

// The five arguments after the send address, from registers or the stack.
struct CallForm {
  uint32_t sendSize = 0;
  uint32_t receiveAddress = 0;
  uint32_t receiveSize = 0;
  uint32_t endFunction = 0;
  uint32_t endParameter = 0;
};

bool isCallAddress(uint32_t address) {
  const uint32_t low = address & 0x1FFFFFFF;
  return address == 0 || (low >= kCallAddressLow && low <= kCallAddressHigh);
}

bool isValidForm(const CallForm& form) {
  return form.sendSize <= kFormSizeLimit && form.receiveSize <= kFormSizeLimit &&
         isCallAddress(form.receiveAddress) && isCallAddress(form.endFunction);
}

CallForm registerForm(const R5900Context* ctx, const GuestRecords& guest) {
  return {argU32(ctx, 4), argU32(ctx, 5), argU32(ctx, 6), ctx->r[kRegT0 + 3].u32[0],
          guest.read32(ctx->r[ps2_stubs::kRegSp].u32[0])};
}

CallForm stackForm(const R5900Context* ctx, const GuestRecords& guest) {
  const uint32_t sp = ctx->r[ps2_stubs::kRegSp].u32[0];
  return {guest.read32(sp + 16), guest.read32(sp + 20), guest.read32(sp + 24), guest.read32(sp + 28),
          guest.read32(sp + 32)};
}

void fillProbeForm(uint32_t (&words)[5], const CallForm& form) {
  words[0] = form.sendSize;
  words[1] = form.receiveAddress;
  words[2] = form.receiveSize;
  words[3] = form.endFunction;
  words[4] = form.endParameter;
}

// The IOP may name the form; otherwise the valid one wins, and a register
// end function beats a stack form that has none.
CallForm chooseForm(const R5900Context* ctx, PS2Runtime* runtime, const GuestRecords& guest, uint32_t sid,
                    uint32_t rpc) {
  const CallForm registers = registerForm(ctx, guest);
  const CallForm stack = stackForm(ctx, guest);
  const bool registersValid = isValidForm(registers);
  const bool stackValid = isValidForm(stack);
  zuno::iop::RpcArgLayoutProbe probe;
  probe.sid = sid;
  probe.rpc = rpc;
  fillProbeForm(probe.registerForm, registers);
  probe.registerFormValid = registersValid;
  fillProbeForm(probe.stackForm, stack);
  probe.stackFormValid = stackValid;
  const uint32_t answer = runtime != nullptr ? runtime->classifyIopRpc(probe) : 0;
  if (answer == 2) return stack;
  if (answer != 0 || registersValid || !stackValid) return registers;
  const bool registerEndWins = registers.endFunction != 0 && isCallAddress(registers.endFunction) &&
                               stack.endFunction == 0;
  return registerEndWins ? registers : stack;
}

// What a call carries from the IOP's reply through the guest calls it starts:
// the request it made, the reply it got and what the completion decided.
struct PendingCall {
  zuno::iop::IopRpcRequest request;
  zuno::iop::IopRpcReply reply;
  uint32_t resultFallback = 0;
  uint8_t* rdram = nullptr;
  PS2Runtime* runtime = nullptr;
  uint32_t sema = 0;
  bool guestServerCall = false;
  // Set by the completion step.
  bool handled = false;
  uint32_t resultBuffer = 0;
  uint32_t flags = 0;
};

std::recursive_mutex& callMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The client's own semaphore word, unless it holds none.
uint32_t chooseSemaphore(const GuestRecords& guest, uint32_t client, uint32_t endParameter) {
  const uint32_t word = guest.read32(client + 8);
  return word == 0 || word == 0xFFFFFFFF ? endParameter : word;
}

void signalSemaphore(PS2Runtime* runtime, uint32_t sema) {
  if (sema == 0 || sema > kSemaphoreLimit || runtime == nullptr || runtime->scheduler() == nullptr) return;
  runtime->scheduler()->signalSema(static_cast<int32_t>(sema), true);
}

bool isKnownFunction(PS2Runtime* runtime, uint32_t address) {
  return address != 0 && runtime != nullptr && runtime->hasGuestFunction(address);
}

void endCallInFlight(uint32_t client) {
  std::lock_guard<std::mutex> guard(sifRpcState().mutex);
  SifRpcClientEntry& entry = sifRpcState().clients[client];
  if (entry.callsInFlight != 0) --entry.callsInFlight;
}

// A guest call on a fresh invocation stack on top of the calling thread;
// it does not return. When the thread ends inside it (the end function
// exits its thread, or another thread terminates it), the call counts as
// ended all the same, or the client would stay busy for good.
[[noreturn]] void runGuestCall(const R5900Context& caller, PS2Runtime* runtime, uint32_t client, uint32_t function,
                               std::initializer_list<uint32_t> arguments, GuestInvocation::Completion completion) {
  EeScheduler& scheduler = *runtime->scheduler();
  GuestInvocation invocation;
  invocation.kind = GuestInvocationKind::SifRpcEnd;
  invocation.context = caller;
  invocation.context.pc = function;
  uint32_t index = 0;
  for (const uint32_t argument : arguments) sif_ee::setGuestArgument(invocation.context, index++, argument);
  invocation.context.r[ps2_stubs::kRegSp].s64[0] = static_cast<int32_t>(scheduler.allocateInvocationStack());
  invocation.context.r[ps2_stubs::kRegRa] = GuestQuadword{};
  invocation.completion = std::move(completion);
  invocation.dropped = [client] { endCallInFlight(client); };
  scheduler.runNestedInvocation(std::move(invocation));
}

// The call's own words of an event.
SifRpcEvent callEvent(const zuno::iop::IopRpcRequest& request) {
  SifRpcEvent event;
  event.kind = "CallRpc";
  event.sid = request.sid;
  event.rpc = request.rpc;
  event.client = request.clientAddress;
  event.server = request.serverAddress;
  event.send = request.sendAddress;
  event.sendSize = request.sendSize;
  event.recv = request.receiveAddress;
  event.recvSize = request.receiveSize;
  event.mode = request.mode;
  event.endFunc = request.endFunction;
  event.endParam = request.endArgument;
  return event;
}

void finishCall(const PendingCall& call, const R5900Context& caller, bool callback) {
  const zuno::iop::IopRpcRequest& request = call.request;
  endCallInFlight(request.clientAddress);
  const GuestRecords guest{call.rdram};
  SifRpcEvent event = callEvent(request);
  event.resultPtr = call.resultBuffer;
  event.sema = call.sema;
  event.flags = call.flags | ((request.mode & kNoWait) != 0 ? kSifRpcNoWait : 0) |
                (call.reply.handled != 0 ? kSifRpcHle : 0) | (callback ? kSifRpcCallback : 0) |
                (call.guestServerCall ? kSifRpcServer : 0) | (call.handled ? 0 : kSifRpcUnhandled);
  event.sendPreviewLength = guest.preview(request.sendAddress, request.sendSize, event.sendPreview.data());
  event.recvPreviewLength = guest.preview(request.receiveAddress, request.receiveSize, event.recvPreview.data());
  sif_ee::recordEvent(event, &caller, call.runtime);
}

// Fills the receive buffer from the answer, or, when nobody answered, from
// the send data or with zeros.
void fillReceiveBuffer(PendingCall& call) {
  const zuno::iop::IopRpcRequest& request = call.request;
  const uint32_t receive = request.receiveAddress;
  if (receive == 0 || request.receiveSize == 0) return;
  if (call.handled) {
    if (call.resultBuffer != 0 && call.resultBuffer != receive) {
      sif_ee::copySifRpcBytes(call.rdram, receive, call.resultBuffer, request.receiveSize);
    }
  } else if (request.sendAddress != 0 && request.sendSize != 0 && request.sendAddress != receive) {
    sif_ee::copySifRpcBytes(call.rdram, receive, request.sendAddress, std::min(request.receiveSize, request.sendSize));
    call.flags |= kSifRpcFallbackCopy;
  } else {
    sif_ee::zeroSifRpcBytes(call.rdram, receive, request.receiveSize);
    call.flags |= kSifRpcFallbackZero;
  }
}

// The end function, or the one 0x10000 below it when only that one exists.
uint32_t locateEndFunction(PS2Runtime* runtime, uint32_t endFunction) {
  if (isKnownFunction(runtime, endFunction)) return endFunction;
  if (endFunction >= kEndFunctionShift && isKnownFunction(runtime, endFunction - kEndFunctionShift)) {
    return endFunction - kEndFunctionShift;
  }
  return 0;
}

void completeCall(PendingCall call, const R5900Context* finished, R5900Context& caller) {
  if (finished != nullptr) {
    call.handled = true;
    const uint32_t returned = finished->r[2].u32[0];
    call.resultBuffer = returned != 0 ? returned : call.resultFallback;
  } else {
    call.handled = call.reply.handled != 0;
    call.resultBuffer = call.reply.receiveAddress;
  }
  fillReceiveBuffer(call);
  setResultS32(&caller, 0);
  if (call.request.endFunction == 0) return finishCall(call, caller, false);
  if (call.reply.endFunctionDone == 1) return finishCall(call, caller, true);
  const uint32_t endFunction = locateEndFunction(call.runtime, call.request.endFunction);
  if (endFunction == 0) {
    signalSemaphore(call.runtime, call.sema);
    return finishCall(call, caller, false);
  }
  runGuestCall(caller, call.runtime, call.request.clientAddress, endFunction, {call.request.endArgument},
               [call](R5900Context&, R5900Context& resumed) { finishCall(call, resumed, true); });
}

struct GuestServerCall {
  uint32_t function = 0;
  uint32_t arguments[4] = {};
  uint32_t resultFallback = 0;
};

// A follow-up the IOP asked for, else the EE server's function when no
// guest IOP server answered already.
std::optional<GuestServerCall> chooseGuestCall(const PendingCall& call, const GuestRecords& guest) {
  const zuno::iop::IopRpcReply& reply = call.reply;
  GuestServerCall chosen;
  if (reply.followUpFunction != 0) {
    chosen.function = reply.followUpFunction;
    std::copy(std::begin(reply.followUpArgs), std::end(reply.followUpArgs), chosen.arguments);
    chosen.resultFallback = reply.followUpResultFallback;
  } else if (const uint32_t server = call.request.serverAddress;
             guest.has(server) && guest.read32(server + 4) != 0 && reply.guestServerRan != 1) {
    const uint32_t buffer = guest.read32(server + 8);
    chosen.function = guest.read32(server + 4);
    chosen.arguments[0] = call.request.rpc;
    chosen.arguments[1] = buffer;
    chosen.arguments[2] = call.request.sendSize;
    chosen.arguments[3] = reply.followUpArgs[3];
    chosen.resultFallback = buffer != 0 ? buffer : call.request.receiveAddress;
  } else {
    return std::nullopt;
  }
  if (!isKnownFunction(call.runtime, chosen.function)) return std::nullopt;
  return chosen;
}

// The request of a call; the server words come from the EE server record.
zuno::iop::IopRpcRequest makeRequest(const GuestRecords& guest, uint32_t client, uint32_t server, uint32_t sid,
                                     const R5900Context* ctx, const CallForm& form) {
  zuno::iop::IopRpcRequest request;
  request.clientAddress = client;
  request.serverAddress = server;
  if (server != 0 && guest.has(server)) {
    request.serverFunction = guest.read32(server + 4);
    request.serverBuffer = guest.read32(server + 8);
  }
  request.sid = sid;
  request.rpc = argU32(ctx, 1);
  request.mode = argU32(ctx, 2);
  request.sendAddress = argU32(ctx, 3);
  request.sendSize = form.sendSize;
  request.receiveAddress = form.receiveAddress;
  request.receiveSize = form.receiveSize;
  request.endFunction = form.endFunction;
  request.endArgument = form.endParameter;
  return request;
}

// Fills the EE server record for this call and hands it the send data.
void prepareServerRecord(const GuestRecords& guest, const zuno::iop::IopRpcRequest& request) {
  const uint32_t server = request.serverAddress;
  if (server == 0 || !guest.has(server)) return;
  guest.write32(server + 28, request.clientAddress);
  guest.write32(server + 32, guest.read32(request.clientAddress));
  guest.write32(server + 36, request.rpc);
  guest.write32(server + 12, request.sendSize);
  guest.write32(server + 40, request.receiveAddress);
  guest.write32(server + 44, request.receiveSize);
  guest.write32(server + 48, (request.mode & kNoWait) != 0 && request.endFunction == 0 ? 0 : 1);
  guest.write32(server + 52, 0);
  const uint32_t buffer = guest.read32(server + 8);
  if (buffer != 0 && request.sendAddress != 0 && request.sendSize != 0) {
    sif_ee::copySifRpcBytes(guest.rdram, buffer, request.sendAddress, request.sendSize);
  }
}

bool hasBuffers(const GuestRecords& guest, const zuno::iop::IopRpcRequest& request, uint32_t sendMinimum) {
  return request.sendAddress != 0 && request.sendSize >= sendMinimum && request.receiveAddress != 0 &&
         request.receiveSize >= 4 && guest.has(request.sendAddress) && guest.has(request.receiveAddress);
}

void answerOnEeSide(const GuestRecords& guest, PendingCall& call, uint32_t word) {
  guest.write32(call.request.receiveAddress, word);
  call.reply.handled = 1;
  call.reply.receiveAddress = call.request.receiveAddress;
}

// Two answers this game's IOP modules need and no IOP server gives: the
// disc module's retry count and the sound module's load completion.
void acknowledgeGameModules(const GuestRecords& guest, PendingCall& call) {
  const zuno::iop::IopRpcRequest& request = call.request;
  if (call.reply.handled != 0) return;
  if ((request.sid == 0x80000001 || request.sid == 0) && request.rpc == 0x17 && hasBuffers(guest, request, 0x810) &&
      guest.read32(request.sendAddress + 0x80C) == 0x4382) {
    answerOnEeSide(guest, call, 0);
    static const bool verbose = envFlag("VORLANE_VERBOSE_LOGS");
    if (verbose) {
      const uint8_t* retries = guest.byte(request.sendAddress + 0x40C);
      std::fprintf(stderr, "[vorlane:cd-trycnt] retries=%u rpc=0x17 recv=0x%x\n", retries != nullptr ? *retries : 0,
                   request.receiveAddress);
    }
    return;
  }
  if (request.sid == 0x12346 && (request.rpc == 0x9210 || request.rpc == 0x9310) && hasBuffers(guest, request, 16)) {
    const uint32_t completion = guest.read32(request.sendAddress + 12);
    answerOnEeSide(guest, call, completion);
    static const bool verbose = envFlag("VORLANE_VERBOSE_LOGS");
    if (verbose) {
      std::fprintf(stderr, "[vorlane:snd-load-ack] rpc=0x%x completion=0x%x recv=0x%x\n", request.rpc, completion,
                   request.receiveAddress);
    }
  }
}

}  // namespace

void SifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::unique_lock<std::recursive_mutex> callLock(callMutex());
  const GuestRecords guest{rdram};
  const uint32_t client = argU32(ctx, 0);
  const uint32_t rpc = argU32(ctx, 1);
  const uint32_t mode = argU32(ctx, 2);
  uint32_t boundSid = 0;
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (const auto entry = state.clients.find(client); entry != state.clients.end()) boundSid = entry->second.sid;
  }
  const CallForm form = chooseForm(ctx, runtime, guest, boundSid, rpc);
  if (!guest.has(client)) {
    SifRpcEvent event = callEvent(makeRequest(guest, client, 0, boundSid, ctx, form));
    event.flags = mode & kNoWait;
    return sif_ee::refuseRecordlessCall(event, ctx, runtime);
  }
  guest.write32(client + 16, rpc);
  guest.write32(client + 28, form.endFunction);
  guest.write32(client + 32, form.endParameter);
  guest.write32(client + 12, mode);
  uint32_t sid = 0;
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    SifRpcClientEntry& entry = state.clients[client];
    ++entry.callsInFlight;
    entry.lastRpc = rpc;
    sid = entry.sid;
    const auto server = state.servers.find(sid);
    if (sid != 0 && server != state.servers.end() && server->second.record != 0) {
      guest.write32(client + 36, server->second.record);
    }
  }

  PendingCall call;
  call.rdram = rdram;
  call.runtime = runtime;
  call.request = makeRequest(guest, client, guest.read32(client + 36), sid, ctx, form);
  call.sema = chooseSemaphore(guest, client, form.endParameter);
  prepareServerRecord(guest, call.request);
  if (runtime != nullptr) runtime->callIopRpc(call.reply, rdram, ctx, call.request);
  acknowledgeGameModules(guest, call);

  // A guest IOP server asks for the signal twice on a no-wait call; the
  // client waits once per call, so it gets one.
  const bool noWait = (mode & kNoWait) != 0;
  if (call.reply.signalSema != 0 || (call.reply.signalIfNoWait != 0 && noWait)) {
    signalSemaphore(runtime, call.sema);
  }

  const std::optional<GuestServerCall> guestCall = chooseGuestCall(call, guest);
  if (!guestCall) {
    call.resultFallback = call.reply.followUpResultFallback;
    completeCall(call, nullptr, *ctx);
    return;
  }
  call.guestServerCall = true;
  call.resultFallback = guestCall->resultFallback;
  const uint32_t* arguments = guestCall->arguments;
  runGuestCall(*ctx, runtime, client, guestCall->function, {arguments[0], arguments[1], arguments[2], arguments[3]},
               [call](R5900Context& finished, R5900Context& resumed) { completeCall(call, &finished, resumed); });
}

}  // namespace ps2_syscalls
