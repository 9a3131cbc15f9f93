#pragma once
// A child process that is killed with SIGKILL at a point it chooses: the
// body runs in the child and calls tellParent with the descriptor it is
// given once it is where it should die.

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

// A raw write, so that a test replacing write() can call it from there.
inline void tellParent(int descriptor) {
  const char ready = 'r';
  if (::syscall(SYS_write, descriptor, &ready, 1) != 1) std::_Exit(2);
}

template <typename Body>
void killChildWhenReady(Body body) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    body(ends[1]);
    std::_Exit(3);
  }
  ::close(ends[1]);
  char ready = 0;
  const ssize_t got = ::read(ends[0], &ready, 1);
  ::close(ends[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, 1) << "the child ended before it reached the point";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
