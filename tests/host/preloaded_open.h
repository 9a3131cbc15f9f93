/* What a preloaded open() needs to hand a call on to the C library: the
 * mode argument, there only when the flags create a file, and the library's
 * own open. */
#ifndef HALVORSUND_TESTS_PRELOADED_OPEN_H
#define HALVORSUND_TESTS_PRELOADED_OPEN_H

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*OpenFunction)(const char*, int, ...);

static inline mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

static inline int libraryOpen(const char* path, int flags, mode_t mode) {
  const OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, "open");
  return next(path, flags, mode);
}

#endif
