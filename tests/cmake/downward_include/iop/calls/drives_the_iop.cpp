// A unit's guest calls sit above the runtime.
#include "iop/iop_system.h"
#include "runtime/ps2_runtime.h"
