/*
 * Checks the CRC-32 of a known text, whole and in pieces.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Crc32, MatchesTheStandardCheckValueWholeOrContinued) {
  const std::string text = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(crc32Update(bytes, text.size(), 0), 0xCBF43926u);
  // The result for "1234" seeds the call for "56789".
  EXPECT_EQ(crc32Update(bytes + 4, text.size() - 4, crc32Update(bytes, 4, 0)), 0xCBF43926u);
  EXPECT_EQ(crc32Update(nullptr, 0, 0), 0u);
}

}  // namespace
