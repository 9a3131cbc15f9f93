/*
 * Drives the EE side of SIF RPC through its syscalls and checks the client, server and queue
 * records they write in guest RAM. Direct tests put arguments in one register context and on its
 * stack, then read v0, the records and the event log kept in the shared RPC state. Tests of end
 * functions need the scheduler: they register host functions at guest addresses, queue steps on
 * scripted threads and run for two vsyncs. RPC is initialised in SetUp, and a client has to be
 * bound before the calls made on it here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "iop/calls/sif_rpc_state.h"
#include "iop/calls/sif_stubs.h"
#include "iop/iop_system.h"
#include "kernel/calls/thread_syscalls.h"
#include "tests/kernel/scripted_guest_threads.h"

namespace {

constexpr uint32_t kClient = 0x200000;
constexpr uint32_t kOtherClient = 0x200100;
constexpr uint32_t kServer = 0x200200;
constexpr uint32_t kQueue = 0x200300;
constexpr uint32_t kSend = 0x210000;
constexpr uint32_t kReceive = 0x220000;
constexpr uint32_t kServerBuffer = 0x230000;
constexpr uint32_t kStack = 0x240000;
constexpr uint32_t kLibSdSid = 0x80000701;
// Base of a ring of 512 placeholder server records of 128 bytes, 64 KiB in total.
constexpr uint32_t kPlaceholderRing = 0x1F10000;

// SIF RPC calls made the way generated code makes them: arguments in a0-t3
// and on the stack at sp.
class SifRpcTest : public ScriptedThreadTest {
 protected:
  // The base class goes first, because run needs its rdram and runtime. The stack pointer is set
  // after the reset, which would otherwise clear it.
  void SetUp() override {
    ScriptedThreadTest::SetUp();
    ctx.reset();
    ctx.r[kSp].u64[0] = kStack;
    run(ps2_syscalls::SifInitRpc, {});
  }

  // Puts the arguments in consecutive registers from a0, so eight of them reach t3. Registers
  // beyond the list keep their values from the previous call in this context.
  int64_t run(GuestFunction function, std::initializer_list<uint32_t> args) {
    uint32_t index = 0;
    for (const uint32_t value : args) ctx.r[kA0 + index++].u64[0] = value;
    function(rdram, &ctx, runtime.get());
    return ctx.r[kV0].s64[0];
  }
  uint32_t word(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, rdram + address, 4);
    return value;
  }
  void setWords(uint32_t address, std::initializer_list<uint32_t> words) {
    for (const uint32_t value : words) {
      std::memcpy(rdram + address, &value, 4);
      address += 4;
    }
  }
  // Makes the IOP side serve kLibSdSid while no EE server record exists for it, which is the case
  // that needs a placeholder.
  void loadLibSd() {
    zuno::iop::IopModuleLoadResult result;
    runtime->loadIopModule(result, "rom0:LIBSD", nullptr, 0);
  }
  // The register form of a call: send size, receive address and size, end
  // function in t0-t3, the end parameter at sp.
  int64_t callRpc(uint32_t client, uint32_t rpc, uint32_t mode, uint32_t sendSize, uint32_t receive,
                  uint32_t receiveSize, uint32_t endFunction = 0, uint32_t endParameter = 0) {
    // The end parameter is the ninth argument and has no register left, so it goes to the word at
    // sp. It is written on each call, even as 0, to replace an older one.
    setWords(kStack, {endParameter});
    return run(ps2_syscalls::SifCallRpc, {client, rpc, mode, kSend, sendSize, receive, receiveSize, endFunction});
  }
  // Despite its name, nextSeq is the number of the newest event, so its slot is nextSeq modulo the
  // ring size. A copy is returned because the slot may be reused once the lock is released.
  static SifRpcEvent lastEvent() {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.events[state.nextSeq % kSifRpcEventSlots];
  }
  // Gives the address the next new placeholder will get, so it has to be called before the bind
  // that creates it.
  static uint32_t placeholderSlot() {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    return kPlaceholderRing + 128 * (state.serverIndex % 512);
  }

  R5900Context ctx;
};

TEST_F(SifRpcTest, ABindGetsTheEeServerAPlaceholderForAnIopOnlySidOrNothing) {
  // The ten nonzero words show which fields a bind really writes: the server pointer at +36 must
  // become 0 and the word at +8 must become -1.
  setWords(kClient, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0}), 0);
  EXPECT_EQ(word(kClient + 8), 0xFFFFFFFFu);
  EXPECT_EQ(word(kClient + 36), 0u) << "nobody serves the SID";
  EXPECT_EQ(word(kClient + 16), 0u);

  loadLibSd();
  const uint32_t placeholder = placeholderSlot();
  // Filled with 0xEE so that the zeros at +4 and at +124, the last word, prove that the whole
  // 128-byte slot was cleared before the SID went in.
  std::memset(rdram + placeholder, 0xEE, 128);
  EXPECT_EQ(run(ps2_syscalls::SifBindRpc, {kClient, kLibSdSid, 0}), 0);
  EXPECT_EQ(word(kClient + 36), placeholder);
  EXPECT_EQ(word(placeholder), kLibSdSid);
  EXPECT_EQ(word(placeholder + 4), 0u);
  EXPECT_EQ(word(placeholder + 124), 0u);
  EXPECT_EQ(run(ps2_syscalls::SifBindRpc, {kOtherClient, kLibSdSid, 0}), 0);
  EXPECT_EQ(word(kOtherClient + 36), placeholder) << "a second bind reuses the placeholder";
  EXPECT_NE(word(kOtherClient + 4), word(kClient + 4)) << "each bind takes a new RPC id";

  const SifRpcEvent bind = lastEvent();
  EXPECT_STREQ(bind.kind, "BindRpc");
  EXPECT_EQ(bind.server, placeholder);

  uint8_t* none = nullptr;
  // Called directly because run would pass the real rdram. The failed bind still logs an event,
  // with the bad-client flag and the same -1 that v0 gets.
  ctx.r[kA0].u64[0] = kClient;
  ps2_syscalls::SifBindRpc(none, &ctx, runtime.get());
  EXPECT_EQ(ctx.r[kV0].s64[0], -1);
  EXPECT_EQ(lastEvent().flags, kSifRpcBadClient);
  EXPECT_EQ(lastEvent().result, -1);
}

TEST_F(SifRpcTest, AnEeServerTakesOverClientsOfItsSidAndGetsTheirCalls) {
  loadLibSd();
  // The client binds before the server exists and so starts with a placeholder. Registering the
  // server must then find this client by its SID and redirect it without a second bind.
  run(ps2_syscalls::SifBindRpc, {kClient, kLibSdSid, 0});
  // The last three arguments of the registration are read from sp + 16 here. The second one,
  // 0x250000, turns up in the client at +24, and the third names the queue that the server joins.
  setWords(kStack + 16, {0x100400, 0x250000, kQueue});
  EXPECT_EQ(run(ps2_syscalls::SifSetRpcQueue, {kQueue, 7}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifRegisterRpc, {kServer, kLibSdSid, 0, kServerBuffer}), 0);
  EXPECT_EQ(word(kClient + 36), kServer);
  EXPECT_EQ(word(kClient + 20), kServerBuffer);
  EXPECT_EQ(word(kClient + 24), 0x250000u);
  EXPECT_EQ(word(kQueue + 8), kServer) << "the first server of the queue";

  setWords(kSend, {0x11, 0x22, 0x33, 0x44});
  // The call fills in the server record even though that server has no function: client at +28,
  // call number at +36, send size at +12 and receive address at +40.
  EXPECT_EQ(callRpc(kClient, 5, 0, 16, kReceive, 16), 0);
  EXPECT_EQ(word(kServer + 28), kClient);
  EXPECT_EQ(word(kServer + 36), 5u);
  EXPECT_EQ(word(kServer + 12), 16u);
  EXPECT_EQ(word(kServer + 40), kReceive);
  EXPECT_EQ(word(kServer + 48), 1u);
  EXPECT_EQ(word(kServerBuffer + 12), 0x44u) << "the send data is in the server's buffer";
  EXPECT_EQ(lastEvent().flags, kSifRpcHle) << "the sound service answered; the server has no function";

  EXPECT_EQ(run(ps2_syscalls::SifRemoveRpc, {kServer, kQueue}), static_cast<int64_t>(kServer));
  EXPECT_EQ(word(kQueue + 8), 0u);
  // Removing twice is harmless: a successful removal returns the address of the record or queue,
  // and a repeat finds nothing and returns 0.
  EXPECT_EQ(run(ps2_syscalls::SifRemoveRpc, {kServer, kQueue}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifRemoveRpcQueue, {kQueue}), static_cast<int64_t>(kQueue));
  EXPECT_EQ(run(ps2_syscalls::SifRemoveRpcQueue, {kQueue}), 0);
}

TEST_F(SifRpcTest, AnUnansweredCallEchoesTheSendDataOrClearsTheBuffer) {
  run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0});
  std::memset(rdram + kSend, 0x5A, 16);
  std::memset(rdram + kReceive, 0xEE, 64);
  // The echo is as long as the smaller of the two sizes, min(16, 64) = 16 bytes. Offset 12 is the
  // last word copied and offset 16 the first one left alone.
  EXPECT_EQ(callRpc(kClient, 1, 0, 16, kReceive, 64), 0);
  EXPECT_EQ(word(kReceive + 12), 0x5A5A5A5Au);
  EXPECT_EQ(word(kReceive + 16), 0xEEEEEEEEu) << "the other 48 bytes are left alone";
  EXPECT_EQ(lastEvent().flags, kSifRpcUnhandled | kSifRpcFallbackCopy);
  EXPECT_EQ(lastEvent().sendPreviewLength, 16u);
  EXPECT_EQ(lastEvent().recvPreview[0], 0x5A);

  // Mode 1 asks not to wait. With the same buffer on both sides an echo would look like an answer
  // that changed nothing, so the fallback writes zeros.
  EXPECT_EQ(callRpc(kClient, 1, 1, 16, kSend, 16), 0);
  EXPECT_EQ(word(kSend), 0u) << "a receive buffer that is the send buffer is cleared";
  EXPECT_EQ(lastEvent().flags, kSifRpcNoWait | kSifRpcUnhandled | kSifRpcFallbackZero);
  EXPECT_EQ(run(ps2_syscalls::SifCheckStatRpc, {kClient}), 0) << "a call without guest calls is over at once";
  // The call passes only the client address; the SID in the event comes from its earlier bind.
  EXPECT_EQ(lastEvent().sid, 0x1234u);
}

TEST_F(SifRpcTest, TheValidArgumentFormWinsUnlessOnlyTheRegistersNameAnEndFunction) {
  run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0});
  // Address 0x8000 stands for a value that is not accepted as a pointer. A valid receive address
  // in the registers decides for them at once. Otherwise the stack form wins if it is valid,
  // except in the third row, where only the registers name an end function. In the last row
  // neither form is valid and the registers are used as they are.
  const struct {
    uint32_t registerReceive;
    uint32_t registerEnd;
    uint32_t stackEnd;
    uint32_t expectedReceive;
    uint32_t expectedEnd;
  } rows[] = {
      {kReceive, 0, 0x100800, kReceive, 0},
      {0x8000, 0, 0x100800, kReceive + 0x100, 0x100800},
      {0x8000, 0x100900, 0, 0x8000, 0x100900},
      {0x8000, 0x100900, 0x100800, kReceive + 0x100, 0x100800},
      {0x8000, 0x8000, 0x8000, 0x8000, 0x8000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.registerReceive);
    // The stack form starts at sp + 16 with send size, receive address, receive size and end
    // function. Its receive address is 0x100 higher than kReceive, so the logged address tells
    // which form was taken.
    setWords(kStack, {0, 0, 0, 0, 4, kReceive + 0x100, 4, row.stackEnd, 0});
    run(ps2_syscalls::SifCallRpc, {kClient, 1, 0, kSend, 4, row.registerReceive, 4, row.registerEnd});
    EXPECT_EQ(lastEvent().recv, row.expectedReceive);
    EXPECT_EQ(word(kClient + 28), row.expectedEnd);
  }
}

TEST_F(SifRpcTest, CopiesAreClampedTo1MibWithEightWarnings) {
  // The size is 1048577 bytes, one more than the limit of 1 MiB. The byte at offset 0xFFFFF is
  // thus the last one copied, and the one at 0x100000 must stay 0.
  setWords(kStack + 16, {0x800000, 0x100001});
  std::memset(rdram + 0x400000, 0x77, 0x100001);
  ::testing::internal::CaptureStderr();
  // Nine oversized sends, one more than the number of warnings allowed.
  for (int i = 0; i < 9; ++i) run(ps2_stubs::sceSifSendCmd, {1, 0, 0, 0x400000});
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rdram[0x800000 + 0xFFFFF], 0x77);
  EXPECT_EQ(rdram[0x800000 + 0x100000], 0);
  size_t count = 0;
  // The first search wants the full line with sizes and addresses; the later ones match only its
  // start. If the first line is wrong, the count stays 0.
  for (size_t at = lines.find("[SifCallRpc] clamping copy size from 1048577 to 1048576 bytes (dst=0x800000 "
                              "src=0x400000)");
       at != std::string::npos; at = lines.find("[SifCallRpc] clamping", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 8u) << lines;

  setWords(kStack + 16, {0x900000, 0});
  EXPECT_EQ(run(ps2_stubs::sceSifSendCmd, {1, 0, 0, 0x400000}), 1);
  EXPECT_EQ(rdram[0x900000], 0) << "no extra size, no copy";
}

TEST_F(SifRpcTest, ASecondInitKeepsTheBindingsAndTheRingKeepsTheLast256Events) {
  run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0});
  const uint64_t before = lastEvent().seq;
  // One more event than the ring has slots, so the bind event from before is sure to be
  // overwritten.
  for (int i = 0; i < 257; ++i) run(ps2_syscalls::SifInitRpc, {});
  SifRpcState& state = sifRpcState();
  // Held to the end of the test, which is why the slots are read directly: lastEvent would lock
  // the same non-recursive mutex again.
  std::lock_guard<std::mutex> guard(state.mutex);
  EXPECT_EQ(state.nextSeq, before + 257);
  EXPECT_EQ(state.events[state.nextSeq % 256].seq, state.nextSeq);
  // The slot after the newest holds the oldest event. With a newest number of 300, slot 301 % 256
  // = 45 holds event 45, which is 300 - 255.
  EXPECT_EQ(state.events[(state.nextSeq + 1) % 256].seq, state.nextSeq - 255) << "the oldest kept";
  EXPECT_STREQ(state.events[state.nextSeq % 256].kind, "InitRpc");
  EXPECT_EQ(state.clients.at(kClient).sid, 0x1234u);
}

// Guest functions at these addresses stand in for the game's end functions.
constexpr uint32_t kEndFunction = kCodeStart + 0x1000;
// Well above the one signal expected, so a second signal would raise the count and be seen.
constexpr uint32_t kSemaphoreMax = 10;

// The two vectors grow together: entry i holds the argument of end call i and the client's busy
// state during it.
struct EndCalls {
  std::vector<uint32_t> arguments;
  std::vector<int64_t> busyDuring;
};
// Lives outside the fixture because the guest functions are free functions. It keeps its contents
// between tests, so a test has to reset it first.
EndCalls endCalls;

// Asks through a copy of the context, so that the query's a0 and v0 do not disturb the registers
// of the guest thread being observed.
int64_t clientStat(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime) {
  R5900Context probe = *ctx;
  probe.r[kA0].u64[0] = kClient;
  ps2_syscalls::SifCheckStatRpc(rdram, &probe, runtime);
  return probe.r[kV0].s64[0];
}

void recordEndCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  endCalls.arguments.push_back(ctx->r[kA0].u32[0]);
  endCalls.busyDuring.push_back(clientStat(rdram, ctx, runtime));
  // Going to ra is the function's return. Without it the thread would not get back to the call,
  // which could then not finish.
  ctx->pc = ctx->r[kRa].u32[0];
}

// A first call's end function makes a second call on the same client and
// goes on once that one has finished.
constexpr uint32_t kOuterEnd = kCodeStart + 0x2000;
constexpr uint32_t kOuterEndResume = kCodeStart + 0x2010;
constexpr uint32_t kInnerEnd = kCodeStart + 0x2020;
std::vector<std::string> overlapStats;

void noteStat(const char* where, uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime) {
  overlapStats.push_back(std::string(where) + "=" + std::to_string(clientStat(rdram, ctx, runtime)));
}

void outerEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  noteStat("first end", rdram, ctx, runtime);
  // Set before the nested call, so that the thread continues at outerEndResume when that call and
  // its end function are done.
  ctx->pc = kOuterEndResume;
  const uint32_t noEndParameter = 0;
  // Clears the nested call's end parameter on this thread's own stack; the mask turns the guest
  // address into an offset in the 32 MiB of RAM.
  std::memcpy(rdram + (ctx->r[kSp].u32[0] & 0x1FFFFFF), &noEndParameter, 4);
  callReplacement(ps2_syscalls::SifCallRpc, {kClient, 2, 0, kSend, 0, 0, 0, kInnerEnd})(rdram, ctx, runtime);
}

void innerEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  noteStat("second end", rdram, ctx, runtime);
  ctx->pc = ctx->r[kRa].u32[0];
}

void outerEndResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  noteStat("first end after the second call", rdram, ctx, runtime);
  // Here ra must still be the return address of the first end function, so the nested call has to
  // leave it as it was.
  ctx->pc = ctx->r[kRa].u32[0];
}

using SifRpcEndTest = SifRpcTest;

TEST_F(SifRpcEndTest, EndFunctionsRunOnTheCallingThreadOrTheSemaphoreStandsIn) {
  endCalls = EndCalls{};
  table.set(kEndFunction, recordEndCall);
  const int32_t sema = scheduler->createSema(0, kSemaphoreMax, 0, 0);
  run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0});
  // The returned step captures by value because it runs later, inside runForVsyncs. It writes its
  // own end parameter just before calling, since the four steps share one stack word.
  const auto call = [&](uint32_t endFunction, uint32_t endParameter) {
    return [=](uint8_t* ram, R5900Context* context, PS2Runtime* rt) {
      std::memcpy(ram + kStack, &endParameter, 4);
      context->r[kSp].u64[0] = kStack;
      callReplacement(ps2_syscalls::SifCallRpc,
                      {kClient, 1, 0, kSend, 0, 0, 0, endFunction})(ram, context, rt);
    };
  };
  // The second address is 0x10000 above the registered function and is still found. 0x108000 has
  // no function at all, so those two calls try to signal their end parameter as a semaphore: first
  // the real one, then the number 0x10000.
  addScriptedThread(10, {call(kEndFunction, 0x600D), call(kEndFunction + 0x10000, 0x700D),
                         call(0x108000, static_cast<uint32_t>(sema)), call(0x108000, 0x10000)});
  runForVsyncs(2);

  EXPECT_EQ(endCalls.arguments, (std::vector<uint32_t>{0x600D, 0x700D})) << "the second found 0x10000 lower";
  EXPECT_EQ(endCalls.busyDuring, (std::vector<int64_t>{1, 1})) << "busy until the end function returns";
  ASSERT_EQ(stepResults.size(), 4u);
  // The end functions and the status queries write registers too, yet the caller must see the
  // call's own 0.
  for (const StepResult& result : stepResults) EXPECT_EQ(result.v0, 0);
  EXPECT_EQ(scheduler->findSema(sema)->count, 1) << "an unknown end function signals the semaphore instead";
  EXPECT_EQ(run(ps2_syscalls::SifCheckStatRpc, {kClient}), 0);
  const SifRpcEvent last = lastEvent();
  EXPECT_EQ(last.sema, 0x10000u) << "bound clients name no semaphore: the end parameter is it";
  EXPECT_EQ(last.flags & kSifRpcCallback, 0u);
}

TEST_F(SifRpcEndTest, OverlappingCallsKeepTheClientBusyUntilTheLastFinishes) {
  overlapStats.clear();
  table.set(kOuterEnd, outerEnd);
  table.set(kOuterEndResume, outerEndResume);
  table.set(kInnerEnd, innerEnd);
  run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0});
  setWords(kStack, {0});
  // The second step runs only after the first call has returned, so it sees the client after both
  // calls are over.
  addScriptedThread(10, {callReplacement(ps2_syscalls::SifCallRpc, {kClient, 1, 0, kSend, 0, 0, 0, kOuterEnd}),
                         [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
                           noteStat("after both", rdram, ctx, runtime);
                         }});
  runForVsyncs(2);

  // The third entry is the critical one: the inner call has finished, but the outer has not. A
  // plain busy flag, cleared by whichever call finishes first, would give 0 there.
  EXPECT_EQ(overlapStats, (std::vector<std::string>{"first end=1", "second end=1", "first end after the second call=1",
                                                    "after both=0"}));
  ASSERT_EQ(stepResults.size(), 2u);
  EXPECT_EQ(stepResults[0].v0, 0);
  EXPECT_EQ(lastEvent().rpc, 1u) << "the first call finished last";
}

// End functions that never return to their call: one ends its own thread,
// the other waits until another thread terminates it.
constexpr uint32_t kExitingEnd = kCodeStart + 0x3000;
constexpr uint32_t kWaitingEnd = kCodeStart + 0x3010;
int32_t endSemaphore = 0;

// Does not set pc to ra, because ExitThread ends the thread and the call's finishing step is never
// reached.
void exitingEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  noteStat("inside the end", rdram, ctx, runtime);
  ps2_syscalls::ExitThread(rdram, ctx, runtime);
}

// The return address is set before the wait, so a wake-up would return normally. Nothing signals
// the semaphore, however, so the thread stays blocked until it is terminated.
void waitingEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  noteStat("inside the end", rdram, ctx, runtime);
  ctx->pc = ctx->r[kRa].u32[0];
  ctx->r[kA0].u64[0] = static_cast<uint32_t>(endSemaphore);
  ps2_syscalls::WaitSema(rdram, ctx, runtime);
}

struct LostFinish {
  const char* name;
  uint32_t endFunction;
  bool terminatedByOther;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const LostFinish& row, std::ostream* out) { *out << row.name; }

class SifRpcLostFinishTest : public SifRpcTest, public ::testing::WithParamInterface<LostFinish> {};

TEST_P(SifRpcLostFinishTest, AThreadEndedInsideTheEndFunctionLeavesTheClientIdleAfterItsNextCall) {
  overlapStats.clear();
  table.set(kExitingEnd, exitingEnd);
  table.set(kWaitingEnd, waitingEnd);
  endSemaphore = scheduler->createSema(0, kSemaphoreMax, 0, 0);
  run(ps2_syscalls::SifBindRpc, {kClient, 0x1234, 0});
  setWords(kStack, {0});
  // The caller has priority 10 and the other thread 20. A lower number runs first, so the caller
  // is already inside its end function when the other thread gets the processor.
  const int32_t caller =
      addScriptedThread(10, {callReplacement(ps2_syscalls::SifCallRpc, {kClient, 1, 0, kSend, 0, 0, 0,
                                                                         GetParam().endFunction})});
  std::deque<GuestStep> other;
  // Queued first, so the caller is gone before the status is read. In the ExitThread row it has
  // ended itself by then.
  if (GetParam().terminatedByOther) {
    other.push_back(callReplacement(ps2_syscalls::TerminateThread, {static_cast<uint32_t>(caller)}));
  }
  // The first reading must already be 0: a call whose thread has ended may not keep the client
  // busy. The plain call then has to start and finish without the lost one upsetting the count.
  other.push_back([](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    noteStat("before the plain call", rdram, ctx, runtime);
    callReplacement(ps2_syscalls::SifCallRpc, {kClient, 2, 0, kSend, 0, 0, 0, 0})(rdram, ctx, runtime);
  });
  other.push_back([](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    noteStat("after the plain call", rdram, ctx, runtime);
  });
  addScriptedThread(20, std::move(other));
  runForVsyncs(2);

  EXPECT_EQ(overlapStats, (std::vector<std::string>{"inside the end=1", "before the plain call=0",
                                                    "after the plain call=0"}));
  EXPECT_EQ(scheduler->findThread(caller)->status, EeThreadStatus::Dormant);
  EXPECT_EQ(run(ps2_syscalls::SifCheckStatRpc, {kClient}), 0);
  // Events of finished calls carry their number, so 2 shows that the later call completed and the
  // lost one did not log a finish after it.
  EXPECT_EQ(lastEvent().rpc, 2u) << "the plain call finished";
}

// Names the two cases after the way the thread ends, through the row's own name.
INSTANTIATE_TEST_SUITE_P(EndedThreads, SifRpcLostFinishTest,
                         ::testing::Values(LostFinish{"ExitThread", kExitingEnd, false},
                                           LostFinish{"TerminateThread", kWaitingEnd, true}),
                         [](const ::testing::TestParamInfo<LostFinish>& info) { return info.param.name; });

}  // namespace
