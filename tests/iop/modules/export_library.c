// A module that exports "testlib": its function 4 scales and adds.

#include "iop_kernel.h"

static int unused_slot(void) { return 0; }

static int scale_and_add(int value, int scale, int offset) { return value * scale + offset; }

static struct irx_export_table exports = {
    0x41C00000, 0, 0x0102, 0, "testlib",
    {unused_slot, unused_slot, unused_slot, unused_slot, scale_and_add, 0}};

int _start(void) { return RegisterLibraryEntries(&exports); }
