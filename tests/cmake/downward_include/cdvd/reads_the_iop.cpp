// A unit may read another unit.
#include "iop/iop_path.h"
