/*
 * Models the drive's streaming buffer with two counters: vsync ticks and the drive rate raise the
 * produced sectors, guest reads raise the consumed ones, and the difference is what is buffered.
 * No sector data is held here; a read copies it from the disc at the drive's current LBN.
 * sceCdStInit sizes the ring, sceCdStStart seeks and starts the clock, and sceCdStRead takes what
 * is available or parks the guest thread until more is due. Movie files are also fed to the movie
 * streams directly, a first piece at the start and the rest through cdPssFeedRefill.
 */
#include "cdvd/calls/disc_stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "cdvd/calls/cd_stubs.h"
#include "cdvd/calls/disc_state.h"
#include "cdvd/disc_drive.h"
#include "common/env_flags.h"
#include "common/guest_address_map.h"
#include "kernel/ee_scheduler.h"
#include "kernel/r5900_context.h"
#include "runtime/guest_c_string.h"
#include "runtime/ps2_runtime.h"

namespace {

// A tick lasts 1001/60000 s, one NTSC field. Keeping the fraction in whole numbers lets the
// remainder carry over without drift.
constexpr uint64_t kTickDivisor = 60000;
constexpr uint64_t kTickFactor = 1001;
constexpr uint32_t kMainRamSize = 0x2000000;
// sceCdStStart hands the movie over in one piece up to this size.
constexpr uint64_t kFirstFeedBytes = 0x400000;

// Everything a read needs in order to go on after a wait. These four words are all that park
// stores.
struct CdStReadRequest {
  uint32_t sectors = 0;
  uint32_t bufferAddress = 0;
  uint32_t errorAddress = 0;
  uint32_t sectorsDone = 0;
};

uint32_t streamReadLines = 0;

bool verbose() {
  static const bool flag = envFlag("VORLANE_VERBOSE_LOGS");
  return flag;
}

// Without a scheduler time stands at 0, so the clock produces nothing.
uint64_t nowTick(PS2Runtime* runtime) {
  if (runtime == nullptr || runtime->scheduler() == nullptr) return 0;
  return runtime->scheduler()->vsyncCount();
}

// Relies on consumed never passing produced, or the difference would wrap. readCore keeps to this
// by taking no more than is available, and by raising both counters when there is no clock.
uint64_t bufferedNow() {
  const CdStreamState& s = cdStreamState();
  return s.producedSectors - s.consumedSectors;
}

uint32_t clampU32(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

bool hasEnd() {
  const CdStreamState& s = cdStreamState();
  return s.streamEndLbn != kNoStreamEnd;
}

uint32_t sectorsToEnd() {
  const uint32_t current = cdDriveState().currentLbn;
  const uint32_t end = cdStreamState().streamEndLbn;
  return end > current ? end - current : 0;
}

void setResult(R5900Context* ctx, int64_t value) {
  ctx->r[2].s64[0] = value;
  ctx->r[2].u64[1] = 0;
}

uint32_t arg(const R5900Context* ctx, int index) { return ctx->r[4 + index].u32[0]; }

void storeGuestWord(uint8_t* rdram, uint32_t address, int32_t value) {
  uint8_t* host = resolveGuestPointer(rdram, address, 4);
  if (host != nullptr) std::memcpy(host, &value, 4);
}

// The guest gets the count of sectors copied so far even on an error; the error itself goes into
// its own word.
void finish(uint8_t* rdram, R5900Context* ctx, const CdStReadRequest& request, int32_t error) {
  storeGuestWord(rdram, request.errorAddress, error);
  setResult(ctx, static_cast<int32_t>(request.sectorsDone));
}

// Does not return: the thread blocks, and the scheduler later re-enters through cdStReadResume
// with the four words saved here.
[[noreturn]] void park(PS2Runtime* runtime, const CdStReadRequest& request, uint32_t want) {
  const CdStreamState& s = cdStreamState();
  // Waits for one bank at most, since sectors become available by the bank and a long request
  // might never fit in the ring. With 64 wanted, banks of 16 and 10 buffered, it waits for 6 more.
  const uint32_t target = std::min(want, std::max(1u, s.bankSectors));
  const uint32_t have = cdStreamBuffered(runtime);
  const uint32_t needed = target > have ? target - have : 1;
  const uint64_t wake = cdStreamWakeTickAt(nowTick(runtime), needed);
  EeDeferredAction action;
  action.kind = EeDeferredActionKind::ResumeCdStreamRead;
  action.words[0] = request.sectors;
  action.words[1] = request.bufferAddress;
  action.words[2] = request.errorAddress;
  action.words[3] = request.sectorsDone;
  runtime->scheduler()->blockForCdStreamRetry(wake - 1, -1, action);
}

// Copies in chunks until the request is filled, the stream ends or an error occurs. Reaching the
// end is no error: the guest sees a short count with error 0.
void readCore(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, CdStReadRequest request) {
  CdStreamState& s = cdStreamState();
  // Also ends a parked read whose stream was stopped meanwhile, returning the sectors it had
  // already copied.
  if (!s.active || request.sectors == 0) return finish(rdram, ctx, request, 0);
  const bool clocked = runtime != nullptr && runtime->scheduler() != nullptr;
  for (;;) {
    uint32_t want = request.sectors - request.sectorsDone;
    if (hasEnd()) {
      if (sectorsToEnd() == 0) {
        ps2_stubs::mpegEndCdStream(runtime);
        return finish(rdram, ctx, request, 0);
      }
      want = std::min(want, sectorsToEnd());
    }
    // Without a scheduler nothing can be timed or parked, so all that is wanted counts as
    // available.
    const uint32_t avail = clocked ? cdStreamAvailable(runtime) : want;
    if (avail == 0) {
      if (clocked) park(runtime, request, want);
      return finish(rdram, ctx, request, 0);
    }
    uint32_t n = std::min(want, avail);
    const uint32_t offset = (request.sectorsDone * kCdSectorSize + request.bufferAddress) & 0x1FFFFFF;
    // Only whole sectors that fit before the end of main RAM are copied. With less than one sector
    // of room n is 0 and the read fails with -1.
    n = std::min(n, (kMainRamSize - offset) / kCdSectorSize);
    if (n == 0 || rdram == nullptr) {
      cdDriveState().lastError = -1;
      return finish(rdram, ctx, request, -1);
    }
    const uint32_t lbn = cdDriveState().currentLbn;
    if (!cdReadSectors(lbn, n, rdram + offset, size_t{n} * kCdSectorSize)) {
      return finish(rdram, ctx, request, cdDriveState().lastError);
    }
    // Position and counters move only after a successful read, so a failed chunk is not counted as
    // consumed.
    cdDriveState().currentLbn += n;
    if (!clocked) s.producedSectors += n;
    s.consumedSectors += n;
    request.sectorsDone += n;
    // Tested after the position has moved, so the movie side learns with the last chunk that it is
    // the last.
    const bool atEnd = hasEnd() && cdDriveState().currentLbn >= s.streamEndLbn;
    ps2_stubs::mpegNoteCdStreamRead(n * kCdSectorSize, atEnd);
    if (verbose() && streamReadLines < 32) {
      ++streamReadLines;
      std::cerr << "[sceCdStRead] requested=" << request.sectors << " accumulated=" << request.sectorsDone
                << " chunk=" << n << " buffered=" << cdStreamAvailable(runtime) << std::hex << " lbn=0x" << lbn
                << " end=0x" << s.streamEndLbn << std::dec << std::endl;
    }
    if (request.sectorsDone >= request.sectors || atEnd) return finish(rdram, ctx, request, 0);
  }
}

std::string quotedPath(const std::wstring& path) { return "\"" + std::filesystem::path(path).string() + "\""; }

// Matches the extension in all capitals or all small letters only; a mixed form such as .Pss is
// not taken for a movie.
bool isMovieFile(const std::wstring& path) {
  const std::filesystem::path extension = std::filesystem::path(path).extension();
  return extension == ".PSS" || extension == ".pss";
}

// The registered movie file whose sectors hold lbn, if any.
std::optional<CdStatusFile> movieFileHolding(uint32_t lbn) {
  for (const CdStatusFile& file : cdGetStatusSnapshot().registeredFiles) {
    // The sum is 64 bits wide, so a file near the top of the LBN range does not wrap.
    if (lbn >= file.baseLbn && uint64_t{lbn} < uint64_t{file.baseLbn} + file.sectors && isMovieFile(file.hostPath)) {
      return file;
    }
  }
  return std::nullopt;
}

// A streamed movie goes to the movie streams straight from the disc: its
// first 4 MiB now, the rest as the pictures are served.
void startMovieFeed(uint32_t startLbn, PS2Runtime* runtime) {
  const std::optional<CdStatusFile> file = movieFileHolding(startLbn);
  if (!file) return;
  const uint64_t offset = uint64_t{startLbn - file->baseLbn} * kCdSectorSize;
  if (offset >= file->sizeBytes) return;
  const uint64_t chunk = std::min<uint64_t>(file->sizeBytes - offset, kFirstFeedBytes);
  std::vector<uint8_t> buffer(chunk);
  // Rounds up to whole sectors while the buffer keeps the exact length: 5,000 bytes need 3 sectors
  // of 2048.
  const auto sectors = static_cast<uint32_t>((chunk + kCdSectorSize - 1) / kCdSectorSize);
  if (!cdReadSectors(startLbn, sectors, buffer.data(), buffer.size())) {
    if (verbose()) {
      std::cerr << "[vorlane:mpeg-host-feed] failed to read PSS path=" << quotedPath(file->hostPath) << std::endl;
    }
    return;
  }
  const size_t accepted = ps2_stubs::mpegFeedCdStreamData(buffer.data(), buffer.size(), runtime);
  if (verbose()) {
    std::cerr << std::hex << "[vorlane:mpeg-host-feed] path=" << quotedPath(file->hostPath) << " offset=0x" << offset
              << " bytes=0x" << chunk << " accepted=0x" << accepted << std::dec << std::endl;
  }
  if (accepted == 0) return;
  CdPssFeed& feed = cdPssFeed();
  feed.baseLbn = file->baseLbn;
  // Counts the accepted bytes, not those read, so the next refill begins with the first byte that
  // was not taken.
  feed.offset = offset + accepted;
  feed.size = file->sizeBytes;
  feed.active = feed.offset < feed.size;
  ps2_stubs::mpegSetCdStreamRefill(cdPssFeedRefill);
  if (verbose()) {
    std::cerr << std::hex << "[vorlane:boot167-refill] stage=armed active=" << feed.active << " baseLbn=0x"
              << feed.baseLbn << " next=0x" << feed.offset << " size=0x" << feed.size << std::dec << std::endl;
  }
}

// Sectors per second. Unlisted codes get 2700, so the rate is never 0 and a parked read has a tick
// to wake at.
uint32_t rateForSpindle(uint8_t code) {
  switch (code) {
    case 2: return 675;
    case 3: return 1350;
    case 11: return 1080;
    default: return 2700;
  }
}

}  // namespace

CdStreamState& cdStreamState() {
  static CdStreamState state;
  return state;
}

CdPssFeed& cdPssFeed() {
  static CdPssFeed feed;
  return feed;
}

// Returns the bytes accepted. Zero can mean the feed is over or that a read failed; after a failed
// read the feed stays active, so a later call tries the same place again.
uint64_t cdPssFeedRefill(PS2Runtime* runtime, uint64_t maxBytes) {
  CdPssFeed& feed = cdPssFeed();
  if (!feed.active || maxBytes == 0) return 0;
  if (feed.offset >= feed.size) {
    feed.active = false;
    return 0;
  }
  const uint64_t left = feed.size - feed.offset;
  // With 2048-byte sectors, a limit of 5,000 bytes and more than that left gives 4,096. A limit
  // below one sector gives 0 and nothing is read.
  uint64_t n = std::min(maxBytes, left);
  // Whole sectors, except for the file's tail.
  if (n < left) n = n / kCdSectorSize * kCdSectorSize;
  if (n == 0) return 0;
  // A partly accepted chunk can leave the offset inside a sector, where no LBN can address it, so
  // the feed stops.
  if (feed.offset % kCdSectorSize != 0) {
    if (verbose()) {
      std::cerr << std::hex << "[vorlane:boot167-refill] stage=unaligned-offset offset=0x" << feed.offset << std::dec
                << std::endl;
    }
    feed.active = false;
    return 0;
  }
  const auto lbn = static_cast<uint32_t>(feed.baseLbn + feed.offset / kCdSectorSize);
  std::vector<uint8_t> buffer(n);
  if (!cdReadSectors(lbn, static_cast<uint32_t>((n + kCdSectorSize - 1) / kCdSectorSize), buffer.data(), n)) {
    if (verbose()) {
      std::cerr << "[vorlane:boot167-refill] stage=read-failed n=" << feed.refillCount << std::hex << " lbn=0x" << lbn
                << " offset=0x" << feed.offset << " bytes=0x" << n << std::dec << std::endl;
    }
    return 0;
  }
  const uint64_t before = feed.offset;
  const uint64_t accepted = ps2_stubs::mpegFeedCdStreamData(buffer.data(), n, runtime);
  feed.offset += accepted;
  ++feed.refillCount;
  if (verbose()) {
    std::cerr << "[vorlane:boot167-refill] stage=feed n=" << feed.refillCount - 1 << std::hex << " lbn=0x" << lbn
              << " offset=0x" << before << " requested=0x" << n << " accepted=0x" << accepted << " next=0x"
              << feed.offset << " remaining=0x" << (feed.size > feed.offset ? feed.size - feed.offset : 0) << std::dec
              << std::endl;
  }
  if (accepted == n && feed.offset >= feed.size) {
    feed.active = false;
    if (verbose()) {
      std::cerr << std::hex << "[vorlane:boot167-refill] stage=producer-eof total=0x" << feed.size << std::dec
                << std::endl;
    }
    ps2_stubs::mpegEndCdStream(runtime);
  } else if (accepted != n && verbose()) {
    std::cerr << "[vorlane:boot167-refill] stage=partial-feed requested=" << n << " accepted=" << accepted << std::endl;
  }
  return accepted;
}

// The stream end outlives the reset, as it belongs to the file last found or sought.
void cdStreamReset() {
  const uint32_t end = cdStreamState().streamEndLbn;
  cdStreamState() = CdStreamState{};
  cdStreamState().streamEndLbn = end;
}

void cdStreamResetReadLines() { streamReadLines = 0; }

// Turns elapsed ticks into sectors. At rate 2700 one tick gives 2,702,700 / 60,000, which is 45
// sectors and a remainder of 2,700 for the next call.
void cdStreamAdvanceTo(uint64_t now) {
  CdStreamState& s = cdStreamState();
  if (!s.active || s.paused || now <= s.lastTick) return;
  const uint64_t elapsed = now - s.lastTick;
  s.lastTick = now;
  const uint64_t accumulated = elapsed * s.rate * kTickFactor + s.tickRemainder;
  const uint64_t produced = accumulated / kTickDivisor;
  s.tickRemainder = accumulated % kTickDivisor;
  if (produced == 0) return;
  const uint64_t ring = std::max(1u, s.bufferSectors);
  const uint64_t buffered = bufferedNow();
  // A full ring holds the drive back, so only the free room is filled.
  uint64_t add = std::min(produced, buffered >= ring ? 0 : ring - buffered);
  const uint32_t current = cdDriveState().currentLbn;
  if (hasEnd() && s.streamEndLbn >= current) {
    // The current LBN matches the consumed count, so this is the highest total the file allows.
    // With 50 consumed, LBN 100 and end 110, production stops at 60.
    const uint64_t limit = s.consumedSectors + (s.streamEndLbn - current);
    add = std::min(add, s.producedSectors >= limit ? 0 : limit - s.producedSectors);
  }
  s.producedSectors += add;
  // A drive held back by a full ring or the file's end earns no credit towards its next sector.
  if (add < produced) s.tickRemainder = 0;
}

void cdStreamAdvance(PS2Runtime* runtime) {
  if (runtime == nullptr) return;
  cdStreamAdvanceTo(nowTick(runtime));
}

uint32_t cdStreamBuffered(PS2Runtime* runtime) {
  cdStreamAdvance(runtime);
  return clampU32(bufferedNow());
}

// Gives out whole banks only: 40 buffered sectors in banks of 16 count as 32. Once the drive has
// delivered the last sector all 40 count, or a short tail could never be read.
uint32_t cdStreamAvailable(PS2Runtime* runtime) {
  const uint32_t buffered = cdStreamBuffered(runtime);
  if (buffered == 0) return 0;
  const CdStreamState& s = cdStreamState();
  const uint32_t current = cdDriveState().currentLbn;
  if (hasEnd() && s.streamEndLbn >= current &&
      s.producedSectors >= s.consumedSectors + (s.streamEndLbn - current)) {
    return buffered;
  }
  const uint32_t bank = std::max(1u, s.bankSectors);
  return buffered / bank * bank;
}

// Rounds up, so the sectors are due by the tick returned. For 16 sectors at rate 675 it is 960,000
// / 675,675, hence 2 ticks. At a nonzero rate a wait lasts at least one tick.
uint64_t cdStreamWakeTickAt(uint64_t now, uint32_t needed) {
  const CdStreamState& s = cdStreamState();
  if (needed == 0 || s.rate == 0) return now;
  const uint64_t wanted = uint64_t{needed} * kTickDivisor;
  const uint64_t missing = s.tickRemainder >= wanted ? 0 : wanted - s.tickRemainder;
  const uint64_t perTick = uint64_t{s.rate} * kTickFactor;
  const uint64_t ticks = (missing + perTick - 1) / perTick;
  return now + std::max<uint64_t>(1, ticks);
}

// Empties the ring and takes the end from the registered file holding the LBN. If no file holds
// it, the stream has no known end and reads are not cut short.
void cdStreamSeekTo(uint32_t lbn, PS2Runtime* runtime) {
  CdStreamState& s = cdStreamState();
  cdDriveState().currentLbn = lbn;
  s.streamEndLbn = kNoStreamEnd;
  for (const auto& [key, file] : cdDiscIndex().registeredFiles) {
    if (lbn >= file.baseLbn && uint64_t{lbn} < uint64_t{file.baseLbn} + file.sectors) {
      s.streamEndLbn = file.baseLbn + file.sectors;
      break;
    }
  }
  s.producedSectors = 0;
  s.consumedSectors = 0;
  s.tickRemainder = 0;
  // The clock restarts here, or the time before the seek would count as sectors delivered.
  s.lastTick = nowTick(runtime);
}

// The callback keeps a reference to the runtime, which must therefore live as long as the
// scheduler can call it.
void cdInstallStreamReadResume(PS2Runtime& runtime) {
  EeScheduler* scheduler = runtime.scheduler();
  if (scheduler == nullptr) return;
  scheduler->setCdStreamReadResume([&runtime](R5900Context& context, const EeDeferredAction& action) {
    cdStReadResume(runtime.memory.rdram(), &context, &runtime, action.words[0], action.words[1], action.words[2],
                   action.words[3]);
  });
}

void cdStReadResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t sectors, uint32_t bufferAddress,
                    uint32_t errorAddress, uint32_t sectorsDone) {
  readCore(rdram, ctx, runtime, {sectors, bufferAddress, errorAddress, sectorsDone});
}

namespace ps2_stubs {

void sceCdStInit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t bufferMax = arg(ctx, 0), bankMax = arg(ctx, 1), iopBuffer = arg(ctx, 2);
  // More banks than sectors would give banks of size 0, so this is refused like a zero argument,
  // before any state changes. 80 sectors in 5 banks give banks of 16.
  if (bufferMax == 0 || bankMax == 0 || iopBuffer == 0 || bufferMax / bankMax == 0) return setResult(ctx, 0);
  CdStreamState& s = cdStreamState();
  s.bankMax = bankMax;
  s.initialized = true;
  s.active = false;
  s.paused = false;
  s.bufferSectors = bufferMax;
  s.bankSectors = std::max(1u, bufferMax / bankMax);
  s.producedSectors = 0;
  s.consumedSectors = 0;
  s.tickRemainder = 0;
  s.lastTick = nowTick(runtime);
  setResult(ctx, 1);
}

void sceCdStStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  uint8_t spindle = 0;
  // The spindle code is the second byte of the mode structure in a1; if it cannot be read, 0
  // selects the default rate.
  if (!readGuestByte(rdram, nullptr, arg(ctx, 1) + 1, spindle)) spindle = 0;
  cdStreamSeekTo(arg(ctx, 0), runtime);
  CdStreamState& s = cdStreamState();
  s.active = true;
  s.paused = false;
  s.rate = rateForSpindle(spindle);
  streamReadLines = 0;
  ps2_stubs::mpegBeginCdStream(runtime);
  // The old feed is cleared first because startMovieFeed returns early when the LBN is not in a
  // movie file, and would leave the old one running.
  cdPssFeed() = CdPssFeed{};
  startMovieFeed(arg(ctx, 0), runtime);
  if (verbose()) {
    std::cerr << std::hex << "[sceCdStStart] lbn=0x" << cdDriveState().currentLbn << " endLbn=0x" << s.streamEndLbn
              << std::dec << " rate=" << s.rate << " sectors/s buffer=" << s.bufferSectors
              << " sectors bank=" << s.bankSectors << " sectors" << std::endl;
  }
  setResult(ctx, 1);
}

void sceCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t sectors = arg(ctx, 0), buffer = arg(ctx, 1), mode = arg(ctx, 2), errorAddress = arg(ctx, 3);
  // Cleared up front, since the early returns below do not write the error word.
  storeGuestWord(rdram, errorAddress, 0);
  if (!cdStreamState().active || sectors == 0) return setResult(ctx, 0);
  if (mode == 1) return readCore(rdram, ctx, runtime, {sectors, buffer, errorAddress, 0});
  uint32_t n = sectors;
  if (hasEnd()) n = std::min(n, sectorsToEnd());
  // Cutting the request to what is available now lets readCore find its sectors ready, so this
  // mode does not wait for the drive.
  if (runtime != nullptr) n = std::min(n, cdStreamAvailable(runtime));
  if (n > 0) return readCore(rdram, ctx, runtime, {n, buffer, errorAddress, 0});
  if (hasEnd() && sectorsToEnd() == 0) ps2_stubs::mpegEndCdStream(runtime);
  setResult(ctx, 0);
}

// Reports whole banks even at the end of the file, where cdStreamAvailable also counts the short
// tail.
void sceCdStStat(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t buffered = cdStreamBuffered(runtime);
  const uint32_t bank = std::max(1u, cdStreamState().bankSectors);
  setResult(ctx, static_cast<int32_t>(buffered / bank * bank));
}

void sceCdStSeek(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  cdStreamSeekTo(arg(ctx, 0), runtime);
  setResult(ctx, 1);
}

void sceCdStPause(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  // Must come before the flag is set: a paused stream does not advance, and the sectors delivered
  // up to now would be lost.
  cdStreamAdvance(runtime);
  cdStreamState().paused = true;
  setResult(ctx, 1);
}

void sceCdStResume(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  cdStreamState().paused = false;
  // Skips the paused time, which would otherwise be turned into sectors at the next advance.
  cdStreamState().lastTick = nowTick(runtime);
  setResult(ctx, 1);
}

void sceCdStStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  // Brings the counters up to date while the stream is still active; what is buffered then still
  // shows in sceCdStStat.
  cdStreamAdvance(runtime);
  cdStreamState().active = false;
  cdStreamState().paused = false;
  ps2_stubs::mpegEndCdStream(runtime);
  setResult(ctx, 1);
}

}  // namespace ps2_stubs
