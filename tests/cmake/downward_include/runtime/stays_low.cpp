#include "common/env_flags.h"
// A comment that names host/env_readers.h is no include.
