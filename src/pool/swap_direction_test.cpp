/*
 * Holds the direction parser to whole, exact words.
 */
#include "pool/swap_direction.hpp"

#include <gtest/gtest.h>

namespace vmr {
namespace {

TEST(ParseSwapDirection, ExactWordsOnly) {
  EXPECT_EQ(parse_swap_direction("0to1"), SwapDirection::ZeroToOne);
  EXPECT_EQ(parse_swap_direction("1to0"), SwapDirection::OneToZero);
  // Near misses: wrong case, a trailing space, the empty word, and the same token on both sides.
  for (const char* word : {"0TO1", "0-1", "", "0to1 ", "1to1", "to"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(parse_swap_direction(word), std::nullopt);
  }
}

}  // namespace
}  // namespace vmr
