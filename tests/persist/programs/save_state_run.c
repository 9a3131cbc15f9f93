/* A run that must end the same whether it goes from its start or from a
   save state taken part way: a painter thread sends the demo's picture into
   GS memory, the main
   thread counts a long stretch of vertical blanks, then a card thread writes
   a memory-card file while the painter draws sprites into the shown frame. Once
   all is drawn and written every thread waits for ever, so guest memory and
   GS memory stop changing. The library calls are bound by name; the bodies
   below never run. */
#include "ee_kernel.h"
#include "display.h"
#include "gs_layout.h"
#include "picture.h"

#define D2_CHCR (*(volatile u32 *)0x1000A000)
#define D2_MADR (*(volatile u32 *)0x1000A010)
#define D2_QWC (*(volatile u32 *)0x1000A020)

enum {
    kThreadPriority = 2,
    kThreadStackSize = 0x4000,
    kCountedVblanks = 4000,
    kSpriteCount = 8,
    kSetupRegisters = 5,
    kSpriteRegisters = 4,
    kCardPayload = 64
};

typedef struct {
    u64 data;
    u64 address;
} AddressData;

extern char _gp[];

__attribute__((weak, noinline)) int sceGsSyncV(int mode) { return mode; }
__attribute__((weak, noinline)) int sceMcInit(void) { return -1; }
__attribute__((weak, noinline)) int sceMcMkdir(int port, int slot, const char *name)
{
    (void)port;
    (void)slot;
    (void)name;
    return -1;
}
__attribute__((weak, noinline)) int sceMcOpen(int port, int slot, const char *name, int mode)
{
    (void)port;
    (void)slot;
    (void)name;
    (void)mode;
    return -1;
}
__attribute__((weak, noinline)) int sceMcWrite(int fd, const void *buffer, int size)
{
    (void)fd;
    (void)buffer;
    (void)size;
    return -1;
}
__attribute__((weak, noinline)) int sceMcClose(int fd) { return fd; }
__attribute__((weak, noinline)) int sceMcSync(int mode, int *command, int *result)
{
    (void)mode;
    (void)command;
    (void)result;
    return -1;
}

static u8 painter_stack[kThreadStackSize] __attribute__((aligned(16)));
static u8 card_stack[kThreadStackSize] __attribute__((aligned(16)));
static s32 paint_go;
static s32 paint_done;
static s32 card_go;
static s32 card_done;

/* What the run leaves in memory for the comparison. */
u32 counted_vblanks;
s32 card_results[4];

static struct {
    u64 tag[2];
    AddressData registers[kSetupRegisters + kSpriteCount * kSpriteRegisters];
} sprite_packet __attribute__((aligned(16)));

static u8 card_payload[kCardPayload] __attribute__((aligned(16)));

static s32 create_sema(void)
{
    SemaParam param = {0};
    param.maxCount = 1;
    return CreateSema(&param);
}

static void start_thread(void (*entry)(void *), u8 *stack)
{
    ThreadParam param = {0};
    param.entry = entry;
    param.stack = stack;
    param.stackSize = kThreadStackSize;
    param.gp = _gp;
    param.initialPriority = kThreadPriority;
    StartThread(CreateThread(&param), 0);
}

static void set_register(u32 index, u32 address, u64 data)
{
    sprite_packet.registers[index].data = data;
    sprite_packet.registers[index].address = address;
}

/* Context 1 draws into the shown frame without depth; eight sprites of
   their own colours go into it. */
static void draw_sprites(void)
{
    const u32 count = kSetupRegisters + kSpriteCount * kSpriteRegisters;
    sprite_packet.tag[0] = count | (1u << 15) | (1ull << 60);
    sprite_packet.tag[1] = 0xE;
    set_register(0, 0x4C, (u64)kScreenWidthIn64 << 16);
    set_register(1, 0x40, (u64)(kScreenWidth - 1) << 16 | (u64)(kScreenHeight - 1) << 48);
    set_register(2, 0x18, 0);
    set_register(3, 0x47, 0x30000);
    set_register(4, 0x4E, 1ull << 32);
    for (u32 i = 0; i < kSpriteCount; ++i) {
        const u32 base = kSetupRegisters + i * kSpriteRegisters;
        const u32 x = 40 + i * 70;
        const u32 y = 60 + i * 40;
        set_register(base, 0x00, 6);
        set_register(base + 1, 0x01, (i * 30) | (255 - i * 30) << 8 | (u64)(i * 16) << 16 | 0x80ull << 24);
        set_register(base + 2, 0x05, (x * 16) | (u64)(y * 16) << 16);
        set_register(base + 3, 0x05, ((x + 50) * 16) | (u64)((y + 30) * 16) << 16);
    }
    FlushCache(0);
    D2_MADR = (u32)&sprite_packet;
    D2_QWC = 1 + count;
    D2_CHCR = 1 | (1 << 8);
    while (D2_CHCR & (1 << 8)) {
    }
}

static void painter(void *argument)
{
    (void)argument;
    WaitSema(paint_go);
    for (u32 band = 0; band < kBandCount; ++band) {
        picture_paint_band(band);
        picture_send_band(band);
    }
    SignalSema(paint_done);
    WaitSema(paint_go);
    draw_sprites();
    SignalSema(paint_done);
    SleepThread();
}

static s32 card_result(void)
{
    s32 command = 0;
    s32 result = 0;
    sceMcSync(0, &command, &result);
    return result;
}

static void card_writer(void *argument)
{
    (void)argument;
    WaitSema(card_go);
    for (u32 i = 0; i < kCardPayload; ++i) card_payload[i] = (u8)(i * 7 + counted_vblanks);
    sceMcInit();
    sceMcMkdir(0, 0, "/RUN");
    card_results[0] = card_result();
    sceMcOpen(0, 0, "/RUN/PROGRESS", 0x602);
    const s32 handle = card_result();
    sceMcWrite(handle, card_payload, kCardPayload);
    card_results[1] = card_result();
    sceMcClose(handle);
    card_results[2] = card_result();
    card_results[3] = handle;
    SignalSema(card_done);
    SleepThread();
}

int main(void)
{
    paint_go = create_sema();
    paint_done = create_sema();
    card_go = create_sema();
    card_done = create_sema();
    start_thread(painter, painter_stack);
    start_thread(card_writer, card_stack);

    SignalSema(paint_go);
    WaitSema(paint_done);
    display_start();
    for (counted_vblanks = 0; counted_vblanks < kCountedVblanks; ++counted_vblanks) {
        sceGsSyncV(0);
    }
    SignalSema(card_go);
    SignalSema(paint_go);
    WaitSema(card_done);
    WaitSema(paint_done);
    SleepThread();
    return 0;
}
