#pragma once
// The verbose lines of sceMpegGetPicture and sceMpegIsEnd: the calls and
// their waits while the call number is at most 64, the refills and staged
// deliveries they make, the pictures served and dropped, and the progress of
// the video against the movie-audio clock.

#include <cstddef>
#include <cstdint>

#include "audio/calls/mpeg_pacing.h"
#include "audio/calls/mpeg_state.h"

// Which wait of sceMpegGetPicture a resumption ends.
enum class MpegPictureWait : uint8_t { Decoded = 1, Vsync = 2 };

void traceGetPictureEnter(uint32_t call, uint32_t mpeg, uint32_t image, uint64_t tick);
void traceGetPictureResume(MpegPictureWait wait, uint32_t call, uint64_t tick, int64_t v0);
void traceGetPictureReady(uint32_t call, const MpegStreamState& stream, uint64_t tick);
void traceGetPictureWaitVsync(uint32_t call, uint64_t tick, uint64_t eligible, size_t queued);
void traceGetPictureRefill(uint32_t mpeg, size_t queueBefore, uint64_t accepted, size_t queueAfter);
void traceStagedDrain(uint32_t mpeg, size_t events, size_t stillStaged);

// After a picture was served (caller holds the mutex); audioSeconds is the
// movie-audio clock the step was paced against.
void traceServedPicture(uint32_t mpeg, uint32_t image, const MpegStreamState& stream, const MpegPacingStep& step,
                        double audioSeconds);
// The first time an armed stream reports its end.
void traceFinalSync(const MpegStreamState& stream, double audioSeconds);
