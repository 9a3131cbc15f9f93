#include "iop/iop_host.h"
#include "runtime/ps2_runtime.h"
