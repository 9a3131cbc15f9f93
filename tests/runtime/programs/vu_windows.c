/* The four VU windows from the EE, one round per store width (byte, half,
 * word, double, quad): each micro memory gets its unit's program stored at
 * its first and last addresses, each data memory a pattern at its first and
 * last address; the EE reads every window's edges back, starts both units
 * (VU0 by VCALLMS, VU1 by MSCAL through the VIF1 FIFO) and reads what their
 * programs copied out of data memory. */
#include "guest_kit.h"

extern const unsigned int vu_window_tail_words[];
extern const unsigned int vu0_window_heads_words[];
extern const unsigned int vu1_window_heads_words[];

enum {
    kRounds = 5,
    kHeadBytes = 64,
    kTailBytes = 16,
    kCopyOffset = 16 * 16,
    kVif1Fifo = 0x10005000,
    kMscal = 0x14000000,
    kVu0Running = 0x1,
    kVu1Running = 0x100
};

typedef struct {
    u32 words[4];
} __attribute__((aligned(16))) Quad;

struct WindowReadback {
    Quad first;   /* the first and last quadword, by LQ */
    Quad last;
    Quad atFirst; /* the value at the first and last address, by a load of the store's width */
    Quad atLast;
};

struct UnitReadback {
    Quad copiedFirst; /* what the micro program copied from its data memory */
    Quad copiedLast;
    u32 marker;
    u32 unused[3];
};

struct RoundResults {
    struct WindowReadback windows[4];
    struct UnitReadback units[2];
};

struct RoundResults results[kRounds];

static const u32 window_base[4] = {0x11000000, 0x11004000, 0x11008000, 0x1100C000};
static const u32 window_size[4] = {0x1000, 0x1000, 0x4000, 0x4000};
static const u32 widths[kRounds] = {1, 2, 4, 8, 16};
static const Quad zero_quad;

static void copy_quad(u32 to, u32 from)
{
    __asm__ volatile("lq $8, 0(%0)\n\tsq $8, 0(%1)" : : "r"(from), "r"(to) : "$8", "memory");
}

static void store(u32 address, u32 width, const u8 *bytes)
{
    switch (width) {
    case 1:
        *(volatile u8 *)address = bytes[0];
        break;
    case 2: {
        u16 value;
        __builtin_memcpy(&value, bytes, 2);
        *(volatile u16 *)address = value;
        break;
    }
    case 4: {
        u32 value;
        __builtin_memcpy(&value, bytes, 4);
        *(volatile u32 *)address = value;
        break;
    }
    case 8: {
        u64 value;
        __builtin_memcpy(&value, bytes, 8);
        *(volatile u64 *)address = value;
        break;
    }
    default:
        copy_quad(address, (u32)bytes);
        break;
    }
}

static void load(u32 address, u32 width, Quad *out)
{
    switch (width) {
    case 1: {
        u8 value = *(volatile u8 *)address;
        __builtin_memcpy(out, &value, 1);
        break;
    }
    case 2: {
        u16 value = *(volatile u16 *)address;
        __builtin_memcpy(out, &value, 2);
        break;
    }
    case 4: {
        u32 value = *(volatile u32 *)address;
        __builtin_memcpy(out, &value, 4);
        break;
    }
    case 8: {
        u64 value = *(volatile u64 *)address;
        __builtin_memcpy(out, &value, 8);
        break;
    }
    default:
        copy_quad((u32)out, address);
        break;
    }
}

/* A run of bytes stored from its first address up in stores of one width. */
static void store_run(u32 address, u32 width, const u8 *bytes, u32 size)
{
    for (u32 offset = 0; offset < size; offset += width)
        store(address + offset, width, bytes + offset);
}

/* Byte i of the pattern at a data window's first (0) or last (1) address. */
static u8 pattern_byte(u32 window, u32 last, u32 round, u32 i)
{
    return (u8)(0x10 + 0x40 * last + 0x20 * (window >> 1) + 4 * round + i);
}

static void store_pattern(u32 window, u32 round, u32 width)
{
    const u32 first = window_base[window];
    const u32 last = first + window_size[window] - 16;
    copy_quad(first, (u32)&zero_quad);
    copy_quad(last, (u32)&zero_quad);
    Quad pattern;
    for (u32 end = 0; end < 2; ++end) {
        for (u32 i = 0; i < 16; ++i)
            ((u8 *)&pattern)[i] = pattern_byte(window, end, round, i);
        store(end == 0 ? first : last + 16 - width, width, (const u8 *)&pattern);
    }
}

static void store_program(u32 unit, u32 round, u32 width)
{
    const u32 base = window_base[unit * 2];
    const u8 *heads = (const u8 *)(unit == 0 ? vu0_window_heads_words : vu1_window_heads_words);
    store_run(base, width, heads + round * kHeadBytes, kHeadBytes);
    store_run(base + window_size[unit * 2] - kTailBytes, width, (const u8 *)vu_window_tail_words, kTailBytes);
}

static u32 vpu_stat(void)
{
    u32 value;
    __asm__ volatile("cfc2 %0, $vi29" : "=r"(value));
    return value;
}

/* Both programs start at their unit's last pair. */
static void run_units(void)
{
    __asm__ volatile("vcallms 0xff8" : : : "memory");
    while (vpu_stat() & kVu0Running)
        ;
    static Quad vif_codes = {{kMscal | 0x7FF, 0, 0, 0}};
    copy_quad(kVif1Fifo, (u32)&vif_codes);
    while (vpu_stat() & kVu1Running)
        ;
}

static void read_back(struct RoundResults *out, u32 width)
{
    for (u32 window = 0; window < 4; ++window) {
        const u32 first = window_base[window];
        const u32 last = first + window_size[window] - 16;
        struct WindowReadback *readback = &out->windows[window];
        copy_quad((u32)&readback->first, first);
        copy_quad((u32)&readback->last, last);
        load(first, width, &readback->atFirst);
        load(last + 16 - width, width, &readback->atLast);
    }
    for (u32 unit = 0; unit < 2; ++unit) {
        const u32 data = window_base[unit * 2 + 1];
        struct UnitReadback *readback = &out->units[unit];
        copy_quad((u32)&readback->copiedFirst, data + kCopyOffset);
        copy_quad((u32)&readback->copiedLast, data + kCopyOffset + 16);
        readback->marker = *(volatile u32 *)(data + kCopyOffset + 32);
    }
}

int main(void)
{
    for (u32 round = 0; round < kRounds; ++round) {
        const u32 width = widths[round];
        for (u32 unit = 0; unit < 2; ++unit) {
            store_program(unit, round, width);
            store_pattern(unit * 2 + 1, round, width);
        }
        run_units();
        read_back(&results[round], width);
    }
    return 0;
}
