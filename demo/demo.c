/* The bundled demo: a painter thread fills the colour bars band by band and
   hands each band to the main thread through two semaphores, which sends it
   into GS memory as a texture. The main thread then draws a torus each
   frame with VU1 over the bars, into one frame buffer while the other is
   shown, and swaps the two at the vertical blank its interrupt handler
   signals. The pad turns the torus and changes how fast it spins; the
   number of frames shown goes to the memory card as the demo runs and is
   read back at the next start. An IOP module it loads plays a tone and a
   chirp through the SPU2 at the EE's remote calls. */
#include "ee_kernel.h"
#include "card.h"
#include "display.h"
#include "frame_packet.h"
#include "gs_layout.h"
#include "library_calls.h"
#include "pad.h"
#include "picture.h"
#include "scene.h"
#include "sound.h"
#include "torus.h"

enum {
    kPainterPriority = 2,
    kThreadStackSize = 0x4000,
    kFramesBeforeQuiet = 60,
    kFramesPerSave = 60,

    /* One turn in about five and a half seconds; the tilt turns at half the rate. */
    kFirstSpeed = 200,
    kFirstPitch = kPhaseTurn / 10,
    /* Per vertical blank a direction is held: two degrees of turn, or a
       step of speed up to six times the first one either way. */
    kTurnPerVblank = kPhaseTurn / 180,
    kSpeedStep = 8,
    kMostSpeed = 6 * kFirstSpeed
};

/* Phases that only grow or shrink, wrapping: a wrap of the spin moves the
   tilt by a whole number of turns. */
typedef struct {
    u32 spin;
    u32 turn;
    s32 speed;
    u32 lastVblank;
} Motion;

extern char _gp[];

static u8 painter_stack[kThreadStackSize] __attribute__((aligned(16)));

static s32 band_empty;
static s32 band_full;
static s32 vblank_signal;

/* Written by the interrupt handler only. */
static volatile u32 vblanks_seen;

static u32 frames_shown;
static Motion motion;
static s32 card_failed;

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

static s32 clamped_speed(s32 speed)
{
    return speed > kMostSpeed ? kMostSpeed : speed < -kMostSpeed ? -kMostSpeed : speed;
}

/* The motion follows the vertical blanks, not the frames drawn, so that a
   slow frame neither slows the torus nor the pad down. */
static void move_torus(void)
{
    u32 now = vblanks_seen;
    s32 elapsed = (s32)(now - motion.lastVblank);
    motion.lastVblank = now;
    u32 buttons = pad_buttons();
    if (buttons & kPadRight) {
        motion.turn += kTurnPerVblank * elapsed;
    }
    if (buttons & kPadLeft) {
        motion.turn -= kTurnPerVblank * elapsed;
    }
    if (buttons & kPadUp) {
        motion.speed = clamped_speed(motion.speed + kSpeedStep * elapsed);
    }
    if (buttons & kPadDown) {
        motion.speed = clamped_speed(motion.speed - kSpeedStep * elapsed);
    }
    motion.spin += (u32)(motion.speed * elapsed);
}

static void draw_next_frame(u32 framePage)
{
    move_torus();
    VuConstants constants;
    scene_constants(motion.spin + motion.turn, kFirstPitch + motion.spin / 2, &constants);
    frame_draw(framePage, &constants);
}

static void read_last_count(void)
{
    u32 frames = 0;
    switch (card_read_frames(&frames)) {
        case kCardCountRead:
            printf("demo: the last run showed %d frames, says memory card 1\n", frames);
            break;
        case kCardNoCount:
            printf("demo: no frame count on memory card 1 yet\n");
            break;
        case kCardCountUnreadable:
            printf("demo: the frame count on memory card 1 is unreadable\n");
            break;
    }
}

/* A card is reported when it starts refusing, not at every save. */
static void save_count(void)
{
    s32 result = card_save_frames(frames_shown);
    if (result < 0 && !card_failed) {
        printf("demo: memory card 1 refused the frame count (%d)\n", result);
    } else if (result == 0 && frames_shown == kFramesPerSave) {
        printf("demo: frame count saved on memory card 1, again every %d frames\n", kFramesPerSave);
    }
    card_failed = result < 0;
}

static void start_sound(void)
{
    s32 result = sound_start();
    if (result < 0) {
        printf("demo: no sound, the IOP module did not answer (%d)\n", result);
        return;
    }
    printf("demo: IOP sound module bound over SIF, %d bytes of ADPCM sent to the SPU2\n", demo_sound_bank_size);
    printf("demo: a %d Hz tone, then a falling chirp, and half a second after it a 30 ms blip at %d Hz\n",
           demo_tone_hertz, demo_blip_hertz);
}

static void run_frames(void)
{
    u32 back = kSecondFramePage;
    motion.speed = kFirstSpeed;
    motion.lastVblank = vblanks_seen;
    for (;;) {
        draw_next_frame(back);
        WaitSema(vblank_signal);
        display_show_frame(back);
        back = back == kFirstFramePage ? kSecondFramePage : kFirstFramePage;
        ++frames_shown;
        sound_follow_frame(frames_shown);
        if (frames_shown % kFramesPerSave == 0) {
            save_count();
        }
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

    card_open();
    read_last_count();
    start_sound();
    pad_open();
    printf("demo: pad 1 turns the torus left and right, up and down change its speed\n");
    display_start();
    printf("demo: display on, 640x448 PSMCT32, two frame buffers\n");
    AddIntcHandler(kIntcVblankStart, on_vblank_start, 0, 0);
    EnableIntc(kIntcVblankStart);
    run_frames();
    return 0;
}
