/* The bundled demo: a painter thread fills the colour bars band by band and
   hands each band to the main thread through two semaphores, which sends it
   into GS memory as a texture. The main thread then draws a torus each
   frame with VU1 over the bars, into one frame buffer while the other is
   shown, and swaps the two at the vertical blank its interrupt handler
   signals. */
#include "ee_kernel.h"
#include "display.h"
#include "frame_packet.h"
#include "gs_layout.h"
#include "picture.h"
#include "printf.h"
#include "scene.h"
#include "torus.h"

enum {
    kPainterPriority = 2,
    kThreadStackSize = 0x4000,
    kFramesBeforeQuiet = 60,

    /* One turn in about five and a half seconds; the tilt turns at half the rate. */
    kSpinPerVblank = 200,
    kFirstPitch = kPhaseTurn / 10
};

extern char _gp[];

static u8 painter_stack[kThreadStackSize] __attribute__((aligned(16)));

static s32 band_empty;
static s32 band_full;
static s32 vblank_signal;

/* Written by the interrupt handler only. */
static volatile u32 vblanks_seen;

static u32 frames_shown;
static u32 spin;

static s32 create_sema(s32 initialCount, s32 maxCount)
{
    SemaParam param = {0};
    param.initialCount = initialCount;
    param.maxCount = maxCount;
    return CreateSema(&param);
}

static s32 start_thread(void (*entry)(void *), u8 *stack, s32 priority)
{
    ThreadParam param = {0};
    param.entry = entry;
    param.stack = stack;
    param.stackSize = kThreadStackSize;
    param.gp = _gp;
    param.initialPriority = priority;
    s32 thread = CreateThread(&param);
    if (thread >= 0) {
        StartThread(thread, 0);
    }
    return thread;
}

static void painter(void *argument)
{
    (void)argument;
    for (u32 band = 0; band < kBandCount; ++band) {
        WaitSema(band_empty);
        picture_paint_band(band);
        SignalSema(band_full);
    }
    ExitThread();
}

static s32 on_vblank_start(s32 cause)
{
    (void)cause;
    vblanks_seen = vblanks_seen + 1;
    iSignalSema(vblank_signal);
    return 0;
}

static void send_picture(void)
{
    for (u32 band = 0; band < kBandCount; ++band) {
        WaitSema(band_full);
        picture_send_band(band);
        SignalSema(band_empty);
    }
    printf("demo: bars %dx%d sent in %d bands as the background texture\n", kPictureWidth, kPictureHeight,
           kBandCount);
}

/* The spin follows the vertical blanks, not the frames drawn, so that a slow
   frame does not slow the torus down. */
static void draw_next_frame(u32 framePage, u32 *lastVblank)
{
    u32 now = vblanks_seen;
    spin += kSpinPerVblank * (now - *lastVblank);
    *lastVblank = now;
    VuConstants constants;
    scene_constants(spin, kFirstPitch + spin / 2, &constants);
    frame_draw(framePage, &constants);
}

static void run_frames(void)
{
    u32 back = kSecondFramePage;
    u32 lastVblank = vblanks_seen;
    for (;;) {
        draw_next_frame(back, &lastVblank);
        WaitSema(vblank_signal);
        display_show_frame(back);
        back = back == kFirstFramePage ? kSecondFramePage : kFirstFramePage;
        ++frames_shown;
        if (frames_shown == kFramesBeforeQuiet) {
            printf("demo: %d frames shown, running until stopped\n", frames_shown);
        }
    }
}

int main(void)
{
    printf("Halvorsund demo: a torus that VU1 turns, lights and textures over the colour bars\n");
    band_empty = create_sema(1, 1);
    band_full = create_sema(0, 1);
    /* One signal at most: a frame that took longer than a blank is shown at once. */
    vblank_signal = create_sema(0, 1);
    if (band_empty < 0 || band_full < 0 || vblank_signal < 0) {
        printf("demo: no semaphores\n");
        return 1;
    }
    if (start_thread(painter, painter_stack, kPainterPriority) < 0) {
        printf("demo: no painter thread\n");
        return 1;
    }
    printf("demo: painter thread started\n");
    send_picture();

    torus_build();
    frame_start();
    printf("demo: torus of %d triangles in %d strips, VU1 program of %d pairs\n", kTorusTriangles, kTorusSegments,
           vu1_torus_pairs);

    display_start();
    printf("demo: display on, 640x448 PSMCT32, two frame buffers\n");
    AddIntcHandler(kIntcVblankStart, on_vblank_start, 0, 0);
    EnableIntc(kIntcVblankStart);
    run_frames();
    return 0;
}
