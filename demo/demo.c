/* The bundled demo: a painter thread fills the picture band by band and
   hands each band to the main thread through two semaphores; the main
   thread sends it to the GS, shows the frame and lets a counter thread
   count vertical blanks signalled from the interrupt handler. */
#include "ee_kernel.h"
#include "printf.h"
#include "picture.h"

enum {
    kPainterPriority = 2,
    kCounterPriority = 1,
    kThreadStackSize = 0x4000,
    kVblanksToCount = 60,
    kProgressInterval = 20,
    kSemaLimit = 0x10000
};

extern char _gp[];

static u8 painter_stack[kThreadStackSize] __attribute__((aligned(16)));
static u8 counter_stack[kThreadStackSize] __attribute__((aligned(16)));

static s32 band_empty;
static s32 band_full;
static s32 vblank_signal;
static s32 count_done;

/* Written by the interrupt handler only. */
static volatile s32 vblanks_seen;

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

static void counter(void *argument)
{
    (void)argument;
    for (s32 counted = 1;; ++counted) {
        WaitSema(vblank_signal);
        if (counted < kVblanksToCount && counted % kProgressInterval == 0) {
            printf("demo: %d vertical blanks\n", counted);
        }
        if (counted == kVblanksToCount) {
            SignalSema(count_done);
        }
    }
}

static s32 on_vblank_start(s32 cause)
{
    (void)cause;
    vblanks_seen = vblanks_seen + 1;
    iSignalSema(vblank_signal);
    return 0;
}

static void draw_picture(void)
{
    for (u32 band = 0; band < kBandCount; ++band) {
        WaitSema(band_full);
        picture_send_band(band);
        SignalSema(band_empty);
    }
    printf("demo: picture %dx%d sent in %d bands\n", kPictureWidth, kPictureHeight, kBandCount);
}

int main(void)
{
    printf("Halvorsund demo: threads, semaphores, vertical blanks and a GS picture\n");
    band_empty = create_sema(1, 1);
    band_full = create_sema(0, 1);
    vblank_signal = create_sema(0, kSemaLimit);
    count_done = create_sema(0, 1);
    if (band_empty < 0 || band_full < 0 || vblank_signal < 0 || count_done < 0) {
        printf("demo: no semaphores\n");
        return 1;
    }
    if (start_thread(painter, painter_stack, kPainterPriority) < 0 ||
        start_thread(counter, counter_stack, kCounterPriority) < 0) {
        printf("demo: no threads\n");
        return 1;
    }
    printf("demo: painter and counter threads started\n");

    draw_picture();
    picture_show();
    printf("demo: display on, 640x448 PSMCT32\n");

    AddIntcHandler(kIntcVblankStart, on_vblank_start, 0, 0);
    EnableIntc(kIntcVblankStart);
    WaitSema(count_done);
    printf("demo: counted %d vertical blanks, running until stopped\n", vblanks_seen);
    for (;;) {
        WaitSema(count_done);
    }
}
