/*
 * Checks that a line limiter hands out 1, 2, 3 up to its limit and 0 after that, with plain and
 * numbered lines drawing on one count.
 */
#include "common/capped_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CappedLines, NumbersTheLinesItAdmitsAndNoneAfterTheLimit) {
  struct Case {
    uint32_t limit;
    std::vector<uint32_t> numbers;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},
      {1, {1, 0, 0}},
      {3, {1, 2, 3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    CappedLines lines(c.limit);
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < c.numbers.size(); ++i) numbers.push_back(lines.takeNumbered());
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(CappedLines, NumberedAndPlainLinesShareOneCount) {
  CappedLines lines(3);
  EXPECT_TRUE(lines.take());
  // The plain line before it used up number 1.
  EXPECT_EQ(lines.takeNumbered(), 2u);
  EXPECT_TRUE(lines.take());
  EXPECT_EQ(lines.takeNumbered(), 0u);
  EXPECT_FALSE(lines.take());
}

}  // namespace
