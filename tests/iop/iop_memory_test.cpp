#include "iop/iop_memory.h"

#include <gtest/gtest.h>

namespace {

TEST(IopMemory, AResetPutsItsSpu2BackToPowerOn) {
  zuno::iop::IopMemory memory;
  memory.spu2.writeRegister(0x198, 0x0000);
  memory.spu2.writeRegister(0x1A0, 0x0001);
  memory.reset();
  EXPECT_EQ(memory.spu2.readRegister(0x198), 0x0FFF);
  EXPECT_EQ(memory.spu2.takeStatusSnapshot().keyOnCount, 0u);
}

}  // namespace
