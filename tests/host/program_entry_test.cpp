#include "host/program_entry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace {

TEST(BootWindowTitle, UnknownFilesShowTheirNameAlone) {
  EXPECT_EQ(bootWindowTitle("SLES_123.45"), "Halvorsund | SLES_123.45");
  EXPECT_EQ(bootWindowTitle("demo_elf.elf"), "Halvorsund | demo_elf.elf");
  EXPECT_EQ(bootWindowTitle(""), "Halvorsund | ");
}

// onTerminate runs inside a handler, as the terminate mechanism calls it.
template <typename Thrown>
void terminateWhileHandling(Thrown thrown) {
  try {
    throw thrown;
  } catch (...) {
    onTerminate();
  }
}

TEST(OnTerminateDeathTest, NamesTheExceptionAndAborts) {
  EXPECT_DEATH(terminateWhileHandling(std::system_error(std::make_error_code(std::errc::invalid_argument), "bad")),
               "\\[terminate\\] unhandled exception\n\\[terminate\\] std::system_error code=22 category=generic "
               "message=bad: Invalid argument");
  EXPECT_DEATH(terminateWhileHandling(std::runtime_error("broken")),
               "\\[terminate\\] unhandled exception\n\\[terminate\\] std::exception: broken");
  EXPECT_DEATH(terminateWhileHandling(7), "\\[terminate\\] unhandled exception\n\\[terminate\\] non-std exception");
  EXPECT_DEATH(onTerminate(), "\\[terminate\\] unhandled exception\n$");
}

}  // namespace
