#include "runtime/ps2_runtime.h"
#include "host/env_readers.h"
