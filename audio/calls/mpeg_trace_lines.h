#pragma once
// The switch of the movie calls' verbose trace lines: they are written only
// with VORLANE_VERBOSE_LOGS (read once), and each kind of repeated line only
// as often as its cap allows in a run.

#include <cstdint>

#include "common/capped_lines.h"

bool mpegTracesOn();

// The number, from 1, of this line among the lines of its kind while traces
// are on and the kind's cap allows it; 0 otherwise.
uint32_t mpegTraceLine(CappedLines& lines);
