/* Preloaded into the program, it stands for a file system that never answers
 * (a hung network mount): an open of the one file HALVORSUND_SLOW_FILE names
 * says so on standard error and then waits for ever, going on waiting after
 * each signal the process handles, as the kernel restarts an interrupted
 * open. Every other open goes to the C library. With HALVORSUND_SLOW_START
 * set it stands for a start that stalls before anything of the program has
 * run: its initialiser, which runs before the program's own, says so and
 * waits the same way. */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "preloaded_open.h"


static void waitIfSlow(const char* path) {
  const char* slow = getenv("HALVORSUND_SLOW_FILE");
  if (slow == NULL || path == NULL || strcmp(path, slow) != 0) return;
  static const char line[] = "[slow-file] waiting\n";
  if (write(STDERR_FILENO, line, sizeof line - 1) < 0) return;
  for (;;) pause();
}

__attribute__((constructor)) static void waitIfSlowStart(void) {
  if (getenv("HALVORSUND_SLOW_START") == NULL) return;
  static const char line[] = "[slow-start] waiting\n";
  if (write(STDERR_FILENO, line, sizeof line - 1) < 0) return;
  for (;;) pause();
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  waitIfSlow(path);
  return libraryOpen(path, flags, mode);
}

/* The same call on this system, where files are always opened large. */
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
