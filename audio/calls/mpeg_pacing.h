#pragma once
// How sceMpegGetPicture paces a movie: the oldest decoded picture is due at
// its presentation time on a timeline anchored at the first timed picture,
// the timeline moves on when a picture is late by a whole display period,
// and pictures are dropped when the video falls behind the movie-audio
// clock. Served pictures go into the game's buffer in columns of 16 pixels.

#include <cstdint>

#include "audio/calls/mpeg_state.h"

// 90 kHz ticks in 32.32 vertical blanks of 1501.5 ticks, rounded.
uint64_t mpegTicksToVsyncUnits(uint64_t ticks);

// What a stream that is ready does at this moment (caller holds the mutex).
struct MpegPacingStep {
  bool wait = false;        // nothing served: wait for the first vsync past waitVsync
  uint64_t waitVsync = 0;
  bool served = false;      // picture is the one served
  MpegPicture picture;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame = 0;       // the served picture's number, or the count served
  uint64_t droppedNow = 0;  // pictures dropped to catch up with the audio
  // When pictures were dropped: the picture the audio clock asked for.
  uint64_t expectedFrames = 0;
  bool armedNow = false;  // this picture armed the catch-up with the audio
};

// now is in 32.32 vsync units; audioSeconds is the movie-audio clock, or
// negative when no movie audio plays.
MpegPacingStep paceReadyStream(MpegStreamState& stream, uint64_t now, double audioSeconds);

// One vertical blank of 60000/1001 Hz per 32.32 unit, in seconds.
double mpegFrameSeconds(const MpegStreamState& stream);

// The picture in the game's layout: columns 16 pixels wide, each pixel red,
// green, blue and 0x80, rows past the picture black, up to the end of the
// region the buffer starts in.
void writeMpegPicture(uint8_t* rdram, uint32_t address, const MpegPicture& picture);
// The same layout all black; 320 x 240 for a zero width and height.
void fillBlackPicture(uint8_t* rdram, uint32_t address, uint32_t width, uint32_t height);
