#pragma once
// The id of a process that has ended and been reaped, for files named after
// a writer that is gone; the id stays free until the system hands it out
// again, which a test run does not wait for.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

inline pid_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}
