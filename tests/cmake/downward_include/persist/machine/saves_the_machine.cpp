// The whole machine's save state sits above the runtime.
#include "runtime/ps2_runtime.h"
