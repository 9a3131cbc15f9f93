/* The pad library fills a report per read: byte 1 the mode, bytes 2 and 3
   the buttons with a clear bit for each one held. */
#include "pad.h"

#include "library_calls.h"

enum { kReportSize = 32 };

/* The library's DMA area for the port, 64-byte aligned as it asks. */
static u8 pad_area[256] __attribute__((aligned(64)));

void pad_open(void)
{
    scePadInit(0);
    scePadPortOpen(0, 0, pad_area);
}

u32 pad_buttons(void)
{
    u8 report[kReportSize] __attribute__((aligned(16)));
    if (scePadRead(0, 0, report) == 0) {
        return 0;
    }
    return (u16) ~(report[2] | (report[3] << 8));
}
