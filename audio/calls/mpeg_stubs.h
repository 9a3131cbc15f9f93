#pragma once
// Host replacements of the guest's MPEG library calls and of the small game
// functions around them. Every call that works on a stream names it by the
// guest address of the game's sceMpeg record in a0; results are written
// zero-extended into v0.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

void sceMpegInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegCreate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegAddCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegAddStrCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegAddBs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDemuxPss(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegDemuxPssRing(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Serves the oldest decoded picture when it is due; until then the calling
// thread waits in the scheduler and the call runs again.
void sceMpegGetPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegIsEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegIsRefBuffEmpty(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegGetPictureRAW8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMpegGetPictureRAW8xy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The game's own helpers.
void mpegGetPictureWidth(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mpegGetPictureHeight(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mpegGetStreamParam0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mpegSetStreamParam0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mpegSetStreamParam1(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mpegFlushDecoder(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mpegResetGuestMovieObjects(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
