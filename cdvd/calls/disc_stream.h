#pragma once
// The drive's streaming ring: a model of the sectors a spinning drive has
// delivered by the current vertical blank, and the guest's stream calls.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

inline constexpr uint32_t kNoStreamEnd = 0xFFFFFFFF;

struct CdStreamState {
  bool initialized = false;
  bool active = false;
  bool paused = false;
  uint32_t bufferSectors = 64;
  uint32_t bankMax = 4;
  uint32_t bankSectors = 16;
  uint32_t rate = 2700;
  uint64_t producedSectors = 0;
  uint64_t consumedSectors = 0;
  uint64_t tickRemainder = 0;
  uint64_t lastTick = 0;
  uint32_t streamEndLbn = kNoStreamEnd;
};

CdStreamState& cdStreamState();

// The host feed of a streamed movie: the bytes of a ".PSS" file handed
// straight to the movie streams, independent of what the guest reads.
struct CdPssFeed {
  bool active = false;
  uint32_t baseLbn = 0;
  uint64_t offset = 0;  // the next byte of the file to hand over
  uint64_t size = 0;
  uint32_t refillCount = 0;
};

CdPssFeed& cdPssFeed();
// Hands the next whole sectors of the movie (at most maxBytes, the file's
// tail may be partial) to the movie streams; the bytes they took, 0 when no
// feed runs or the read failed.
uint64_t cdPssFeedRefill(PS2Runtime* runtime, uint64_t maxBytes);
// The defaults a drive reset brings back; the end LBN is kept.
void cdStreamReset();

// Brings production up to vertical blank `now`.
void cdStreamAdvanceTo(uint64_t now);
void cdStreamAdvance(PS2Runtime* runtime);
uint32_t cdStreamBuffered(PS2Runtime* runtime);
uint32_t cdStreamAvailable(PS2Runtime* runtime);
uint64_t cdStreamWakeTickAt(uint64_t now, uint32_t needed);
void cdStreamSeekTo(uint32_t lbn, PS2Runtime* runtime);
// A loaded state starts the "[sceCdStRead]" lines afresh.
void cdStreamResetReadLines();
// Lets the runtime's scheduler continue a parked stream read, also one that
// a loaded state brought back; done once at start-up.
void cdInstallStreamReadResume(PS2Runtime& runtime);
// Continues a blocking stream read that waited for the drive.
void cdStReadResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t sectors, uint32_t bufferAddress,
                    uint32_t errorAddress, uint32_t sectorsDone);
