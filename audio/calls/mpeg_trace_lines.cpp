/*
 * Numbers trace lines while the switch is on; when off, no number is used.
 */
#include "audio/calls/mpeg_trace_lines.h"

#include "common/env_flags.h"

bool mpegTracesOn() {
  static const bool on = envFlag("VORLANE_VERBOSE_LOGS");
  return on;
}

uint32_t mpegTraceLine(CappedLines& lines) { return mpegTracesOn() ? lines.takeNumbered() : 0; }
