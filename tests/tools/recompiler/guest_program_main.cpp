// The main of the test executable built by halvorsund_add_guest_program: runs
// the guest program's main once through the dispatcher.
#include <cstdio>
#include <exception>

#include "tests/tools/recompiler/guest_program_harness.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <guest ELF>\n", argv[0]);
    return 2;
  }
  try {
    GuestProgramHarness harness(argv[1]);
    harness.call(harness.symbolAddress("main"));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error during program execution: %s\n", error.what());
    return 1;
  }
  return 0;
}
