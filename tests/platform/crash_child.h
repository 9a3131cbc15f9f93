#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Runs body in a forked child and collects what it writes to stderr and the
// signal that ended it (0 when it exited).
struct ChildCrash {
  std::string standardError;
  int signalNumber = 0;
};

template <typename Body>
ChildCrash runInCrashingChild(Body body) {
  ChildCrash result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    body();
    std::_Exit(0);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t count;
  while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) result.standardError.append(buffer, count);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) result.signalNumber = WTERMSIG(status);
  return result;
}
