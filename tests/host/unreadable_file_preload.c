/* Preloaded into the program, it stands for a file the program may not read,
 * whoever runs it (root reads a file of mode 000 all the same): the one file
 * HALVORSUND_UNREADABLE_FILE names. With HALVORSUND_UNREADABLE_AT=open each
 * open of it fails with EACCES, as a file another user keeps to himself does;
 * with "read" it opens and each read of it fails with EIO, as a failing disk
 * does. Every other call goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "preloaded_open.h"

typedef ssize_t (*ReadFunction)(int, void*, size_t);

static const char* unreadableFile(const char* step) {
  const char* at = getenv("HALVORSUND_UNREADABLE_AT");
  return at != NULL && strcmp(at, step) == 0 ? getenv("HALVORSUND_UNREADABLE_FILE") : NULL;
}

/* Told by what is open, not by its name: the descriptor may have come from
 * any call, and its number may be handed out again once it is closed. */
static int readsTheFile(int descriptor) {
  const char* path = unreadableFile("read");
  struct stat file;
  struct stat opened;
  return path != NULL && stat(path, &file) == 0 && fstat(descriptor, &opened) == 0 && file.st_dev == opened.st_dev &&
         file.st_ino == opened.st_ino;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  const char* unreadable = unreadableFile("open");
  if (unreadable != NULL && strcmp(path, unreadable) == 0) {
    errno = EACCES;
    return -1;
  }
  return libraryOpen(path, flags, mode);
}

/* The same call on this system, where files are always opened large. */
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

ssize_t read(int descriptor, void* buffer, size_t count) {
  if (readsTheFile(descriptor)) {
    errno = EIO;
    return -1;
  }
  const ReadFunction next = (ReadFunction)dlsym(RTLD_NEXT, "read");
  return next(descriptor, buffer, count);
}
