/* Plays MOVIE.PSS the way the game plays its movies: the file is found by
 * name, streamed through the drive's ring and handed to the MPEG library
 * from there, with a PCM stream callback, until the library says the movie
 * is over; one picture is asked for per vertical blank. The disc, MPEG and
 * GS calls are bound to their host replacements by name, so the bodies below
 * never run. */
#include "guest_kit.h"

enum {
    kRingSectors = 64,
    kBankSectors = 16,
    kSectorBytes = 2048,
    kPcmRingBytes = 0x50000,
    kMaxCalls = 256,
    kMaxIterations = 1000
};

typedef struct {
    u32 lsn;
    u32 size;
    char name[16];
    u8 date[8];
} CdlFile;

typedef struct {
    s32 type;
    s32 reserved;
    u8 *data;
    u32 length;
    s64 pts;
    s64 dts;
} MpegCallbackData;

/* The PCM ring the callback is registered with: the bytes, then the write
 * position, the bytes used and the capacity. */
typedef struct {
    u8 bytes[kPcmRingBytes];
    u32 writePos;
    u32 used;
    u32 capacity;
} PcmRing;

u32 mpeg[32] __attribute__((aligned(16)));
u8 workArea[0x400] __attribute__((aligned(16)));
u8 picture[6 * 64 * 64] __attribute__((aligned(16)));
u8 streamRing[kRingSectors * kSectorBytes] __attribute__((aligned(64)));
PcmRing pcmRing __attribute__((aligned(16)));

/* What the program saw, for the test to read. */
struct {
    s32 found;
    s32 ended;
    u32 calls;
    u32 pcmPackets;
    u32 pcmBytes;
    u32 pcmHash;        /* FNV-1a over the PCM stream, sub-headers left out */
    u32 pcmMisplaced;   /* packets not where the ring's write position says */
    u32 frames[kMaxCalls];
} results;

__attribute__((weak, noinline)) s32 sceCdInit(s32 mode) { (void)mode; return 0; }
__attribute__((weak, noinline)) s32 sceCdSearchFile(CdlFile *file, const char *name)
{
    (void)file;
    (void)name;
    return 0;
}
__attribute__((weak, noinline)) s32 sceCdStInit(u32 sectors, u32 banks, void *iopBuffer)
{
    (void)sectors;
    (void)banks;
    (void)iopBuffer;
    return 0;
}
__attribute__((weak, noinline)) s32 sceCdStStart(u32 lsn, const u8 *mode)
{
    (void)lsn;
    (void)mode;
    return 0;
}
__attribute__((weak, noinline)) s32 sceCdStRead(u32 sectors, void *buffer, u32 blocking, u32 *error)
{
    (void)sectors;
    (void)buffer;
    (void)blocking;
    (void)error;
    return 0;
}
__attribute__((weak, noinline)) s32 sceCdStStop(void) { return 0; }
__attribute__((weak, noinline)) s32 sceMpegInit(void) { return -1; }
__attribute__((weak, noinline)) void *sceMpegCreate(u32 *mp, void *work, s32 size)
{
    (void)mp;
    (void)work;
    (void)size;
    return 0;
}
__attribute__((weak, noinline)) s32 sceMpegAddStrCallback(u32 *mp, s32 type, s32 channel,
                                                         s32 (*callback)(u32 *, MpegCallbackData *, void *),
                                                         void *data)
{
    (void)mp;
    (void)type;
    (void)channel;
    (void)callback;
    (void)data;
    return -1;
}
__attribute__((weak, noinline)) s32 sceMpegDemuxPssRing(u32 *mp, void *data, s32 size, void *ring, s32 ringSize)
{
    (void)mp;
    (void)data;
    (void)size;
    (void)ring;
    (void)ringSize;
    return 0;
}
__attribute__((weak, noinline)) s32 sceMpegGetPicture(u32 *mp, void *image, s32 word)
{
    (void)mp;
    (void)image;
    (void)word;
    return -1;
}
__attribute__((weak, noinline)) s32 sceMpegIsEnd(u32 *mp) { (void)mp; return 1; }
__attribute__((weak, noinline)) s32 sceMpegDelete(u32 *mp) { (void)mp; return -1; }
__attribute__((weak, noinline)) s32 sceGsSyncV(s32 mode) { (void)mode; return 0; }

static s32 pcmCallback(u32 *mp, MpegCallbackData *packet, void *data)
{
    PcmRing *ring = (PcmRing *)data;
    u32 i;
    (void)mp;
    if (packet->type != 1 || packet->data != ring->bytes + ring->writePos)
        results.pcmMisplaced++;
    results.pcmPackets++;
    for (i = 4; i < packet->length; ++i) {
        results.pcmHash ^= packet->data[i];
        results.pcmHash *= 16777619u;
    }
    results.pcmBytes += packet->length - 4;
    return 1;
}

int main(void)
{
    static const u8 mode[4] = {0, 0, 0, 0};
    CdlFile file;
    u32 position = 0;
    u32 error = 0;
    u32 iterations = 0;

    results.pcmHash = 2166136261u;
    sceCdInit(0);
    results.found = sceCdSearchFile(&file, "\\MOVIE.PSS;1");
    if (!results.found)
        return 1;
    sceMpegInit();
    sceMpegCreate(mpeg, workArea, sizeof workArea);
    pcmRing.capacity = kPcmRingBytes;
    sceMpegAddStrCallback(mpeg, 1, 0, pcmCallback, &pcmRing);
    sceCdStInit(kRingSectors, kRingSectors / kBankSectors, streamRing);
    sceCdStStart(file.lsn, mode);
    while (!sceMpegIsEnd(mpeg) && iterations++ < kMaxIterations) {
        u8 *at = streamRing + position * kSectorBytes;
        const s32 sectors = sceCdStRead(kBankSectors, at, 1, &error);
        if (sectors > 0) {
            sceMpegDemuxPssRing(mpeg, at, sectors * kSectorBytes, streamRing, sizeof streamRing);
            position = (position + (u32)sectors) % kRingSectors;
        }
        sceMpegGetPicture(mpeg, picture, 0);
        if (results.calls < kMaxCalls)
            results.frames[results.calls] = mpeg[2];
        results.calls++;
        sceGsSyncV(0);
    }
    results.ended = sceMpegIsEnd(mpeg);
    sceCdStStop();
    sceMpegDelete(mpeg);
    return 0;
}
